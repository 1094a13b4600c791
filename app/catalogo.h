// The NCM x CEST catalogue of the window Converte.
//
// The built-in list is a fixed list of 247 pairs (NCM prefix of 4 to 8
// digits, CEST of 7 digits); nothing is read from a file or the database to
// form it. A list file may take its place (see Lista below). It is not a set:
// three pairs occur twice and are shown twice. Each pair becomes one list item whose text is prefix
// + " - " + CEST; the item carries no other data, so the pair is read back from the text alone.
#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <vector>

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

// ---- A catalogue other than the built-in one ----
//
// States publish their own lists and change them with every decree, so the
// program can also work on a list read from a text file: one pair a line as
// the item text "PREFIXO - CEST", blank lines and lines starting with "#"
// ignored, and an optional title "# titulo: ..." on the first line that
// replaces the decree of the heading. The README describes the format.

// The decree that the heading of the built-in list names.
constexpr const char* kTituloEmbutido = "Decreto 56.541";

struct Lista {
  std::string Titulo;              // what the heading says the list follows
  std::vector<std::string> Itens;  // item texts, in list order
  std::string Origem;              // the file it was read from; empty when built in
};

// The 247 built-in pairs, titled with kTituloEmbutido.
Lista ListaEmbutida();

// A list file that cannot be used. what() is the whole message:
// "ARQUIVO: linha N: motivo", or "ARQUIVO: motivo" when no line is at fault.
class ErroLista : public std::runtime_error {
 public:
  ErroLista(const std::string& arquivo, int linha, const std::string& motivo);
  const std::string& Arquivo() const { return arquivo_; }
  int Linha() const { return linha_; }  // 0: the file as a whole
  const std::string& Motivo() const { return motivo_; }

 private:
  std::string arquivo_;
  int linha_;
  std::string motivo_;
};

// Reads the list in `conteudo` (the bytes of a file named `arquivo`, UTF-8
// or Windows-1252). Raises ErroLista at the first fault; an empty list is one.
Lista LerTextoLista(const std::string& conteudo, const std::string& arquivo);

// Reads the list file at `caminho`; a file that cannot be read is an
// ErroLista too.
Lista LerArquivoLista(const std::string& caminho);

// `lista` in the file format (UTF-8, LF line ends), read back by
// LerTextoLista as the same list.
std::string TextoArquivoLista(const Lista& lista);

}  // namespace catalogo
