// Built with the headers data/ sees: the headers of editing/ and of the
// façade are not among them (see tests/CMakeLists.txt).
#include "editing/edicao.h"
