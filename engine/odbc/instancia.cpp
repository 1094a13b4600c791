#include "engine/odbc/instancia.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "platform/texto.h"

namespace dao::servidor {

std::optional<int> PortaDaResposta(const std::string& resposta, const std::string& instancia) {
  // Several instances may be described, each ending with ";;".
  std::vector<std::string> partes;
  size_t i = 0;
  while (i <= resposta.size()) {
    const size_t pv = resposta.find(';', i);
    partes.push_back(resposta.substr(i, pv == std::string::npos ? std::string::npos : pv - i));
    if (pv == std::string::npos) break;
    i = pv + 1;
  }
  bool daInstancia = false;
  for (size_t k = 0; k + 1 < partes.size(); ++k) {
    if (partes[k].empty()) {
      daInstancia = false;  // the ";;" between two instances
      continue;
    }
    if (texto::IguaisSemCaixa(partes[k], "InstanceName")) {
      daInstancia = texto::IguaisSemCaixa(partes[k + 1], instancia);
      ++k;
    } else if (daInstancia && texto::IguaisSemCaixa(partes[k], "tcp")) {
      const std::string& p = partes[k + 1];
      if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
      const int porta = std::stoi(p);
      if (porta < 1 || porta > 65535) return std::nullopt;
      return porta;
    } else {
      ++k;  // a value
    }
  }
  return std::nullopt;
}

RespostaInstancia PerguntarInstancia(const std::string& host, const std::string& instancia,
                                     int segundos, uint16_t portaUdp) {
  RespostaInstancia r;
  addrinfo dica{};
  dica.ai_family = AF_UNSPEC;
  dica.ai_socktype = SOCK_DGRAM;
  addrinfo* enderecos = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(portaUdp).c_str(), &dica, &enderecos) != 0) return r;
  const int s = socket(enderecos->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    freeaddrinfo(enderecos);
    return r;
  }
  // Connected, so that only the Browser's own answers are read.
  const bool ligado = connect(s, enderecos->ai_addr, enderecos->ai_addrlen) == 0;
  freeaddrinfo(enderecos);
  std::string pedido(1, '\x04');
  pedido += instancia;
  pedido += '\0';
  const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
  while (ligado && std::chrono::steady_clock::now() < fim) {
    if (send(s, pedido.data(), pedido.size(), MSG_NOSIGNAL) < 0) break;
    const auto proxima = std::min(fim, std::chrono::steady_clock::now() + std::chrono::seconds(1));
    for (;;) {
      const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(
          proxima - std::chrono::steady_clock::now());
      if (resta.count() <= 0) break;
      pollfd p{s, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(resta.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = recv(s, buf, sizeof buf, 0);
      if (n < 3 || buf[0] != '\x05') continue;  // nothing, or no Browser answer
      const size_t tamanho = static_cast<unsigned char>(buf[1]) |
                             (static_cast<size_t>(static_cast<unsigned char>(buf[2])) << 8);
      const std::string texto(buf + 3, std::min(tamanho, static_cast<size_t>(n) - 3));
      r.respondeu = true;
      r.porta = PortaDaResposta(texto, instancia);
      close(s);
      return r;
    }
  }
  close(s);
  return r;
}

}  // namespace dao::servidor
