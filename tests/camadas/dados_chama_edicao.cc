// Built with the headers data/ sees: a call from the data part to an editing
// member of the façade must not compile (see tests/CMakeLists.txt).
#include "data/base_dados.h"

void LimparPelaCamadaDeDados(dados::BaseDados& base) { base.EDITAR_Limpar(); }
