-- Application settings: named JSON values (letter-number prefixes and sequences, the departments
-- that receive every new incoming letter). Prefixes and recipients are edited outside the
-- program; the sequences are advanced by the letter-number generator.
CREATE TABLE IF NOT EXISTS app_settings (
    key        varchar(100) PRIMARY KEY,
    value      jsonb DEFAULT '{}',
    created_at timestamptz DEFAULT CURRENT_TIMESTAMP,
    updated_at timestamptz DEFAULT CURRENT_TIMESTAMP
);
