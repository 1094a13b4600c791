// Text helpers that work on characters, not bytes.
//
// All text of the system is UTF-8 in std::string. Wherever the system counts,
// cuts, trims or changes the case of text, it works on Unicode characters.
#pragma once

#include <cstdint>
#include <string>

namespace texto {

std::string Maiusculas(const std::string& s);  // UCase, accents included
std::string Minusculas(const std::string& s);  // LCase
std::string Aparar(const std::string& s);      // Trim: blanks (spaces) at both ends
std::string ApararEsquerda(const std::string& s);
std::string ApararDireita(const std::string& s);
int64_t Tamanho(const std::string& s);                  // Len, in characters
std::string Esquerda(const std::string& s, int64_t n);  // Left$
std::string Direita(const std::string& s, int64_t n);   // Right$
// Mid$: characters from position `inicio` (1-based), `n` of them or all
// when n < 0.
std::string Meio(const std::string& s, int64_t inicio, int64_t n = -1);
// InStr: 1-based character position of `procurado` at or after `inicio`,
// 0 when absent. Binary (case-sensitive) comparison.
int64_t Posicao(const std::string& s, const std::string& procurado, int64_t inicio = 1);
std::string Substituir(const std::string& s, const std::string& de, const std::string& para);
// Case-insensitive equality, as the local dialect compares text.
bool IguaisSemCaixa(const std::string& a, const std::string& b);

// Appends the UTF-8 bytes of the code point `c` to `saida`.
void AcrescentarUtf8(char32_t c, std::string& saida);

// UTF-8 to Windows-1252. Characters without a Windows-1252 code become "?".
std::string ParaWindows1252(const std::string& utf8);
// The same bytes, appended to `saida`.
void AcrescentarWindows1252(const std::string& utf8, std::string& saida);
std::string DeWindows1252(const std::string& cp1252);

}  // namespace texto
