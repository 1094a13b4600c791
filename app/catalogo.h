// The NCM x CEST catalogue of the window Converte.
//
// A fixed list of 247 pairs (NCM prefix of 4 to 8 digits, CEST of 7 digits)
// built into the program; nothing is read from a file or the database to form
// it. It is not a set: three pairs occur twice and are shown twice. Each pair
// becomes one list item whose text is prefix + " - " + CEST; the item carries
// no other data, so the pair is read back from the text alone.
#pragma once

#include <span>
#include <string>

namespace catalogo {

struct Par {
  const char* Ncm;   // NCM prefix, compared with the leading digits of a code
  const char* Cest;  // always 7 digits, leading zeros included
};

// The pairs in list order (position 1 of the list is element 0).
std::span<const Par> Pares();

// Prefix + " - " + CEST.
std::string TextoItem(const Par& par);

struct ItemLido {
  std::string Prefixo;
  std::string Cest;
};

// Reads an item text: the prefix is the text before the first " - ", the CEST
// what follows those three characters. Raises plataforma::Erro 5 when the
// text holds no " - ".
ItemLido LerItem(const std::string& texto);

// The suffix that the update run appends to a processed item:
// " - " + count + " atualizado(s)".
std::string SufixoContagem(int64_t contagem);

// The item text without a count suffix at its end (the text itself when it
// carries none).
std::string SemContagem(const std::string& texto);

}  // namespace catalogo
