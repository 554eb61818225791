-- Schema of the correspondence server. Applied once to an empty database.
CREATE EXTENSION IF NOT EXISTS ltree;
