// The password verifier and the key material of the local database files.
// Private to engine/local.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dao::local {

std::string Hex(const std::vector<uint8_t>& b);
// Empty when `s` is not hexadecimal.
std::vector<uint8_t> DeHex(const std::string& s);
// The Argon2id verifier string of a password; raises 7 (out of memory) when
// libsodium cannot hash.
std::string Verificador(const std::string& senha);
bool Confere(const std::string& verificador, const std::string& senha);
// Starts libsodium once; raises 51 when it cannot.
void IniciarSodium();

}  // namespace dao::local
