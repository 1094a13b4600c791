// Copy of a table definition, and of a record's field values, between
// databases. Both routines answer false on their first failure and report
// nothing; what was done before it stays done.

#include <string>
#include <vector>

#include "engine/dao.h"
#include "platform/texto.h"
#include "util/rotinas.h"

namespace {

// Field properties held as plain values, so the source fields are read in full before the new
// definition is started.
struct CampoLembrado {
  std::string nome;
  int16_t tipo = 0;
  int32_t tamanho = 0;
  int16_t permiteVazio = 0;
  int32_t atributos = 0;
  std::string valorPadrao;
};

// Matches whole names only, so the list needs a comma at both ends and names in capitals: in
// ",CODID,DATA," the name "ID" is not found.
bool Listado(const std::string& lista, const std::string& nomeMaiusculo) {
  return lista.find("," + nomeMaiusculo + ",") != std::string::npos;
}

}  // namespace

// Copies the structure, not the rows, and replaces a destination table of the same name together
// with its data. Returns -1 on success and 0 on failure. vTabelaDestino is also an output:
// "dbo.Clientes" comes back as "Clientes", even if a later step fails.
int16_t CopiarEstruturaTabela(dao::DatabasePtr vOrigem, dao::DatabasePtr vDestino,
                              const std::string& vTabelaOrigem, std::string& vTabelaDestino,
                              int16_t vCopiarIndices) {
  try {
    // The given name is saved because vTabelaDestino is overwritten below, while the search for an
    // old table still needs it.
    const std::string dado = vTabelaDestino;
    const size_t ponto = dado.find('.');
    // Only the part up to the first dot is cut, so "a.b.c" becomes "b.c".
    const std::string curto = ponto == std::string::npos ? dado : dado.substr(ponto + 1);

    // The new definition is built, detached, before anything in the destination
    // changes: a missing source table or a refused property then leaves the
    // destination as it was.
    auto origem = vOrigem->TableDefs().Item(vTabelaOrigem);
    std::vector<CampoLembrado> campos;
    auto& camposOrigem = origem->Fields();
    for (int32_t i = 0; i < camposOrigem.Count(); ++i) {
      auto f = camposOrigem.Item(i);
      CampoLembrado c;
      c.nome = f->Name();
      c.tipo = f->Type();
      c.tamanho = f->Size();
      c.permiteVazio = f->AllowZeroLength();
      c.atributos = f->Attributes();
      c.valorPadrao = f->DefaultValue();
      // Text and memo fields accept empty strings in the copy whatever the source says, so that
      // copied records holding "" are not refused.
      if (c.tipo == dao::dbText || c.tipo == dao::dbMemo) c.permiteVazio = -1;
      campos.push_back(std::move(c));
    }

    auto nova = vDestino->CreateTableDef();
    vTabelaDestino = curto;
    nova->SetName(vTabelaDestino);

    for (const CampoLembrado& c : campos) {
      auto f = dao::NovoCampo();
      f->SetName(c.nome);
      f->SetType(c.tipo);
      f->SetSize(c.tamanho);
      f->SetAttributes(c.atributos);
      // Zero leaves the new field's own default in place; anything else is written as -1.
      if (c.permiteVazio != 0) f->SetAllowZeroLength(-1);
      f->SetDefaultValue(c.valorPadrao);
      nova->Fields().Append(f);
    }

    // Any nonzero value asks for the indexes, so 1 works as well as -1.
    if (vCopiarIndices != 0) {
      auto& indices = origem->Indexes();
      for (int32_t i = 0; i < indices.Count(); ++i) {
        auto fonte = indices.Item(i);
        auto copia = origem->CreateIndex(fonte->Name());
        copia->SetFields(fonte->Fields());
        copia->SetUnique(fonte->Unique());
        nova->Indexes().Append(copia);
      }
    }

    // The table is looked for under the name as given and, for an owner-prefixed
    // name, under the name it gets, so that either is replaced.
    auto& definicoes = vDestino->TableDefs();
    for (int32_t i = 0; i < definicoes.Count(); ++i) {
      const std::string nome = definicoes.Item(i)->Name();
      if (texto::IguaisSemCaixa(nome, dado) || texto::IguaisSemCaixa(nome, curto)) {
        definicoes.Delete(nome);
        // The loop stops here because the deletion has changed the collection it is counting
        // through.
        break;
      }
    }

    // This has to follow the deletion, as two tables cannot share a name.
    definicoes.Append(nova);
    return -1;
  } catch (const std::exception&) {
    return 0;
  }
}

// Copies values between the current records, pairing fields by name without regard to case. It
// calls neither Edit or AddNew nor Update, so the caller must make the destination record editable
// first and save it afterwards. Both lists follow the format that Listado expects.
int16_t CopiarCamposRegistro(dao::RecordsetPtr vRegistroOrigem, dao::RecordsetPtr vRegistroDestino,
                             const std::string& vCamposIgnorados,
                             const std::string& vCamposZerados) {
  try {
    auto& origem = vRegistroOrigem->Fields();
    auto& destino = vRegistroDestino->Fields();
    // The side with fewer fields is walked, the destination on a tie; a field present on one side
    // only is not copied either way.
    const bool andaNaOrigem = origem.Count() < destino.Count();
    auto& andado = andaNaOrigem ? origem : destino;
    auto& oposto = andaNaOrigem ? destino : origem;

    for (int32_t i = 0; i < andado.Count(); ++i) {
      auto campo = andado.Item(i);
      const std::string nome = texto::Maiusculas(campo->Name());
      if (!Listado(vCamposIgnorados, nome)) {
        dao::FieldPtr par;
        // Tables with the same layout match at the same position, which avoids a full search for
        // each field.
        if (i < oposto.Count() && texto::Maiusculas(oposto.Item(i)->Name()) == nome) {
          par = oposto.Item(i);
        } else {
          for (int32_t j = 0; j < oposto.Count(); ++j) {
            if (texto::Maiusculas(oposto.Item(j)->Name()) == nome) {
              par = oposto.Item(j);
              break;
            }
          }
        }
        // A field without a counterpart is passed over and does not count as a failure.
        if (!par) continue;
        // The walk may run over either side, so the direction is settled here: values go from
        // origin to destination in both cases.
        const dao::FieldPtr& de = andaNaOrigem ? campo : par;
        const dao::FieldPtr& para = andaNaOrigem ? par : campo;
        para->SetValue(de->Value());
      } else if (Listado(vCamposZerados, nome)) {
        // The target is looked up in the destination because campo may belong to the origin.
        for (int32_t j = 0; j < destino.Count(); ++j) {
          auto alvo = destino.Item(j);
          if (texto::Maiusculas(alvo->Name()) == nome) {
            // The field receives the number 0, not Null, whatever its type.
            alvo->SetValue(dao::Valor(0));
            break;
          }
        }
      }
    }
    return -1;
  } catch (const std::exception&) {
    return 0;
  }
}
