// Prints what mdb-reader reads in a Jet file, as JSON: every user table and
// MSysObjects, with their columns and rows. Dates as {date: ISO}, binary
// values as "hex:...".
//   node despejar.mjs MODULE FILE PASSWORD
import { readFileSync } from "node:fs";
import { pathToFileURL } from "node:url";

const [modulo, arquivo, senha] = process.argv.slice(2);
const { default: MDBReader } = await import(pathToFileURL(modulo + "/lib/node/index.js").href);
const leitor = new MDBReader(readFileSync(arquivo), senha ? { password: senha } : {});

function celula(v) {
  if (v === null || v === undefined) return null;
  if (v instanceof Date) return { date: v.toISOString() };
  if (Buffer.isBuffer(v) || v instanceof Uint8Array) return "hex:" + Buffer.from(v).toString("hex");
  if (typeof v === "bigint") return v.toString();
  return v;
}

const nomes = [...leitor.getTableNames(), "MSysObjects"];
const tabelas = nomes.map((nome) => {
  const t = leitor.getTable(nome);
  const colunas = t.getColumns();
  const linhas = t.getData().map((l) => colunas.map((c) => celula(l[c.name])));
  return { name: nome, columns: colunas.map((c) => ({ name: c.name, type: c.type })), rows: linhas };
});
process.stdout.write(JSON.stringify({ tables: tabelas }));
