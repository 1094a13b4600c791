#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "engine/dao.h"

namespace {

// Counts its closes; the close fails when asked to.
struct Objeto {
  int fechado = 0;
  bool falhar = false;
  void Close() {
    ++fechado;
    if (falhar) throw std::runtime_error("close");
  }
};

TEST(FecharAoSair, FechaUmaVezEmCadaSaidaENaoTrocaOErroQueSai) {
  auto o = std::make_shared<Objeto>();
  o->falhar = true;
  std::shared_ptr<Objeto> p = o;
  try {
    dao::FecharAoSair fechar(p);
    throw std::logic_error("o erro do trabalho");
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "o erro do trabalho");
  }
  EXPECT_EQ(o->fechado, 1);
  EXPECT_EQ(p, nullptr) << "let go after the quiet close";

  // On the normal path the close's own failure is raised, once.
  p = o;
  {
    dao::FecharAoSair fechar(p);
    EXPECT_THROW(fechar.Fechar(), std::runtime_error);
  }
  EXPECT_EQ(o->fechado, 2);

  // Nothing to close: no call, no failure.
  std::shared_ptr<Objeto> nulo;
  { dao::FecharAoSair fechar(nulo); }
  dao::FecharSemErro(nulo);
  EXPECT_NO_THROW({
    dao::FecharAoSair fechar(nulo);
    fechar.Fechar();
  });
}

}  // namespace
