-- The two tables of the ERP that Converte reads and writes, in T-SQL, for a
-- SQL Server database or servidor-tsql-teste: TABELA_CONFIG with its one row
-- and an empty TABELA_PRO. Each batch ends with a line "go", as tsql wants.
--
--   tsql -H 127.0.0.1 -p PORTA -U sa -P "$CONVERTE_SQL_SENHA" -D erp < docs/tabelas.sql
CREATE TABLE TABELA_CONFIG (MINHA_UN SMALLINT NULL, Versao NVARCHAR(10) NULL);
INSERT INTO TABELA_CONFIG (MINHA_UN, Versao) VALUES (1, '9.1');
CREATE TABLE TABELA_PRO (Codigo NVARCHAR(14) NOT NULL PRIMARY KEY, descricao NVARCHAR(120) NULL,
  NCM NVARCHAR(10) NULL, CEST NVARCHAR(7) NULL, qt_estoque FLOAT NULL, Preco_Venda MONEY NULL,
  Preco_Compra MONEY NULL, Custo_Medio MONEY NULL, Situacao_Tributaria_ICM_Entrada SMALLINT NULL,
  Situacao_Tributaria_ICM_Saida_NE SMALLINT NULL, Situacao_Tributaria_ICM_Saida_FE SMALLINT NULL,
  Modelo_Determinacao_ICM SMALLINT NULL, Aliquota_ICM_Saida_NE FLOAT NULL, Base_ICM_Saida_NE FLOAT NULL,
  CSOSN_Geral_NE SMALLINT NULL, CSOSN_Simples_NE SMALLINT NULL, CSOSN_Geral_FE SMALLINT NULL,
  CSOSN_Simples_FE SMALLINT NULL, CSOSN_Ent_Simples SMALLINT NULL, Cod_Beneficio_Fiscal NVARCHAR(10) NULL,
  CfopVendaNoEstado NVARCHAR(5) NULL, CfopVendaForaEstado NVARCHAR(5) NULL, DATA_ATUALIZADO DATETIME NULL,
  DATA_TKZ DATETIME NULL, DATA_WEB DATETIME NULL);
go
