// The password settings of the installation.
//
// The current database password and the two former ones (tried, in order,
// when a database file is migrated to the current password) are never
// constants of the code and never shown or logged. Each comes from its
// environment variable or, when that is unset or empty, from the settings file:
//
//   current password      CONVERTE_SENHA           senha=
//   first former one      CONVERTE_SENHA_ANTIGA_1  senha_antiga_1=
//   second former one     CONVERTE_SENHA_ANTIGA_2  senha_antiga_2=
//
// The same file holds one setting that is not a password:
//
//   copies of the database   CONVERTE_MANTER_COPIAS   manter_copias=
//   and files of previous values an update run keeps in its folder
//
// The settings file is converte/senhas.conf under $XDG_CONFIG_HOME (by default
// $HOME/.config). Its format, one setting a line:
//
//   # comment lines and blank lines are ignored
//   senha=the current password
//   senha_antiga_1=the first former password
//   senha_antiga_2=the second former password
//
// The key is trimmed; the value is everything after the first "=", taken as
// it stands (blanks included; a final CR is dropped). Unknown keys are
// ignored; a line that has no "=" is refused. The file must belong to the user
// and give no permission to group or others (mode 0600): otherwise it is
// refused and nothing of it is read. The environment and the folders are read
// through the platform (plataforma::Atual().Ambiente).
//
// Failures raise plataforma::Erro with a text that names the setting or the
// file, never a password.
#pragma once

#include <string>
#include <vector>

namespace configuracao {

// The current password, bare. Raises when it is not configured.
std::string SenhaAtual();

// The former passwords in the order they are tried, each as a connect-string
// password (";pwd=" + password). One that is not configured is left out.
std::vector<std::string> SenhasAntigas();

// True when the current password is configured (environment or file).
bool SenhaConfigurada();

// How many copies of the database, and how many files of previous values, an
// update run keeps in its folder (the newest, its own included): 5 when not
// configured; 0 keeps them all. Raises when the value is not a whole number
// from 0 to 100000, naming the setting and where it is written (its
// environment variable or the line of the settings file).
int ManterCopias();

// The path of the settings file (whether or not it exists).
std::string ArquivoSenhas();

// Writes the settings file (creating its folders with mode 0700) with mode
// 0600, replacing it as a whole. Empty former passwords are left out of it.
void GravarSenhas(const std::string& senhaAtual, const std::string& senhaAntiga1 = "",
                  const std::string& senhaAntiga2 = "");

}  // namespace configuracao
