-- Documents edited in the document server: the editing sessions (one row per document key), the
-- metadata naming the attachment row a save rewrites, the stored versions and the document
-- server's reported errors.
--
-- `document_id` is the id of the attachment row being edited (incoming, outgoing or discussion
-- attachment); it carries no foreign key since it may name a row of any of those tables.

CREATE TABLE IF NOT EXISTS document_sessions (
    id            uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    document_id   uuid NOT NULL,
    document_key  text NOT NULL,
    user_id       uuid NOT NULL,
    status        integer NOT NULL DEFAULT 0,
    is_locked     boolean NOT NULL DEFAULT false,
    locked_by     uuid,
    locked_at     timestamptz,
    last_saved_at timestamptz,
    version       integer NOT NULL DEFAULT 1,
    created_at    timestamptz NOT NULL DEFAULT now(),
    updated_at    timestamptz NOT NULL DEFAULT now()
);
CREATE UNIQUE INDEX IF NOT EXISTS document_sessions_document_key_key ON document_sessions (document_key);
CREATE INDEX IF NOT EXISTS document_sessions_document_id_idx ON document_sessions (document_id, created_at DESC);

CREATE TABLE IF NOT EXISTS document_metadata (
    id            uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    document_id   uuid NOT NULL,
    document_type text NOT NULL,
    reference_id  uuid NOT NULL,
    file_name     text NOT NULL,
    file_type     text NOT NULL,
    file_size     bigint NOT NULL,
    mime_type     text,
    created_at    timestamptz NOT NULL DEFAULT now(),
    updated_at    timestamptz NOT NULL DEFAULT now()
);
CREATE UNIQUE INDEX IF NOT EXISTS document_metadata_document_id_key ON document_metadata (document_id);

CREATE TABLE IF NOT EXISTS document_versions (
    id          uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    document_id uuid NOT NULL,
    version     integer NOT NULL,
    file_url    text NOT NULL,
    file_size   bigint NOT NULL,
    changes_url text,
    saved_by    uuid NOT NULL,
    saved_at    timestamptz NOT NULL,
    is_active   boolean NOT NULL DEFAULT false,
    comments    text,
    created_at  timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS document_versions_document_id_idx ON document_versions (document_id);
CREATE INDEX IF NOT EXISTS document_versions_is_active_idx ON document_versions (is_active);

CREATE TABLE IF NOT EXISTS document_errors (
    id          uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    document_id uuid NOT NULL,
    session_id  uuid,
    error_type  text NOT NULL,
    error_msg   text NOT NULL,
    details     jsonb,
    created_at  timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS document_errors_document_id_idx ON document_errors (document_id);
