// A named SQL Server instance (SERVER=host\INSTANCE) found through the SQL
// Server Browser: a UDP datagram to port 1434 of the host asks for the
// instance (CLNT_UCAST_INST, 0x04 and the name), and the answer (SVR_RESP,
// 0x05, a 16-bit length, then "ServerName;H;InstanceName;I;...;tcp;PORT;;")
// names its TCP port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dao::servidor {

inline constexpr uint16_t kPortaNavegador = 1434;

struct RespostaInstancia {
  bool respondeu = false;    // some answer came for the instance
  std::optional<int> porta;  // its TCP port; none when it does not listen on TCP
};

// Asks the Browser of `host` (at UDP `portaUdp`) for `instancia`, trying
// again every second, for at most `segundos` seconds.
RespostaInstancia PerguntarInstancia(const std::string& host, const std::string& instancia,
                                     int segundos, uint16_t portaUdp = kPortaNavegador);

// The TCP port named for `instancia` in a Browser answer's text; none when
// the text does not describe it or names no TCP port.
std::optional<int> PortaDaResposta(const std::string& resposta, const std::string& instancia);

}  // namespace dao::servidor
