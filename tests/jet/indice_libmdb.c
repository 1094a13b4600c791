/* Walks every index of a table of a Jet file through Debian's libmdb (its
 * read functions only), an index reader independent of ours, for the tests:
 *
 *     indices-libmdb FILE.mdb TABLE
 *
 * prints, per index, "indice NAME N" and then one line "PAGE ROW" per entry
 * in the order libmdb's scan gives them. Exit 2 when the file or table
 * cannot be read. */
#include <glib.h>
#include <mdbtools.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "uso: %s ARQUIVO.mdb TABELA\n", argv[0]);
    return 2;
  }
  MdbHandle* mdb = mdb_open(argv[1], MDB_NOFLAGS);
  if (!mdb || !mdb_read_catalog(mdb, MDB_TABLE)) {
    fprintf(stderr, "não abre %s\n", argv[1]);
    return 2;
  }
  MdbTableDef* tabela = mdb_read_table_by_name(mdb, argv[2], MDB_TABLE);
  if (!tabela) {
    fprintf(stderr, "sem a tabela %s\n", argv[2]);
    return 2;
  }
  mdb_read_columns(tabela);
  mdb_read_indices(tabela);
  for (unsigned i = 0; i < tabela->num_idxs; i++) {
    MdbIndex* indice = g_ptr_array_index(tabela->indices, i);
    MdbIndexChain* cadeia = g_malloc0(sizeof(MdbIndexChain));
    GArray* vistas = g_array_new(FALSE, FALSE, sizeof(guint32));
    guint32 pagina;
    guint16 linha;
    while (mdb_index_find_next(mdb, indice, cadeia, &pagina, &linha)) {
      guint32 par[2] = {pagina, linha};
      g_array_append_vals(vistas, par, 2);
    }
    printf("indice %s %u\n", indice->name, vistas->len / 2);
    for (guint k = 0; k < vistas->len; k += 2) {
      printf("%u %u\n", g_array_index(vistas, guint32, k), g_array_index(vistas, guint32, k + 1));
    }
    g_array_free(vistas, TRUE);
    g_free(cadeia);
  }
  mdb_free_tabledef(tabela);
  mdb_close(mdb);
  return 0;
}
