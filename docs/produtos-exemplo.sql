-- A few products for the tables of docs/tabelas.sql, two of them in pairs of
-- the catalogue, to try the server route by hand.
INSERT INTO TABELA_PRO (Codigo, descricao, NCM, CEST, qt_estoque, Preco_Venda, Preco_Compra,
  Custo_Medio, CfopVendaNoEstado, CfopVendaForaEstado)
VALUES ('000001', 'Telefone celular', '85171231', '2105301', 12, 1299.90, 900, 910, '5.405', '6.404');
INSERT INTO TABELA_PRO (Codigo, descricao, NCM, CEST, qt_estoque, Preco_Venda, Preco_Compra,
  Custo_Medio, CfopVendaNoEstado, CfopVendaForaEstado)
VALUES ('000002', 'Roteador sem fio', '85176259', '2111000', 5, 349.90, 210, 215, '5.405', '6.404');
INSERT INTO TABELA_PRO (Codigo, descricao, NCM, CEST, qt_estoque, Preco_Venda, Preco_Compra,
  Custo_Medio, CfopVendaNoEstado, CfopVendaForaEstado)
VALUES ('000003', 'Caderno', '48202000', '1900100', 40, 19.90, 8.5, 8.7, '5.405', '6.404');
go
