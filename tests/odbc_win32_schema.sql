-- The SQLite database that the Windows tests reach through Wine's ODBC and
-- this machine's SQLite ODBC driver (scripts/test-windows makes it with the
-- sqlite3 program and passes its path in ZQX_TEST_SQLITE_DB). UTF-8 text.
BEGIN;
CREATE TABLE zeta (code TEXT, name TEXT, qty INTEGER, price REAL, note TEXT);
CREATE VIEW alpha AS SELECT code, name FROM zeta;
INSERT INTO zeta VALUES ('A1', 'first', 42, 3.5, NULL);
INSERT INTO zeta VALUES ('A1', 'second', 7, 2.0, 'later');
INSERT INTO zeta VALUES ('B2', 'neg', -3, -0.25, '');
INSERT INTO zeta VALUES ('x'' OR ''1''=''1', 'quote', 0, 0.1, 'q');
INSERT INTO zeta VALUES ('[a]"b"', 'brackets', 0, 1e20, 'b');
CREATE TABLE "表 ]odd ""x""" ("名稱 ]1" TEXT, "值" TEXT);
INSERT INTO "表 ]odd ""x""" VALUES ('正確', '錯誤');
CREATE TABLE goods (code TEXT, name TEXT, price REAL);
INSERT INTO goods VALUES ('A1', '蘋果', 3.5);
INSERT INTO goods VALUES ('O''Brien [x] "q"]', 'quoted', 1.0);
COMMIT;
