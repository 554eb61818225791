-- The department tree: each department's place is the materialised path of department codes.
-- Neither code nor path is unique; nothing references this table by foreign key.
CREATE TABLE IF NOT EXISTS departments (
    id         uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    name       text NOT NULL,
    code       text,
    path       ltree NOT NULL,
    created_at timestamptz NOT NULL DEFAULT now(),
    updated_at timestamptz NOT NULL DEFAULT now()
);

CREATE INDEX IF NOT EXISTS departments_path_gist_idx ON departments USING gist (path);
CREATE INDEX IF NOT EXISTS departments_path_idx ON departments USING btree (path);
CREATE INDEX IF NOT EXISTS departments_name_idx ON departments (name);
