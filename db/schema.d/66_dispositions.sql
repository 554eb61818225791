-- What a disposition carries besides its departments: the actions chosen on it, and notes written
-- on it (read with the disposition; the server writes none).

CREATE TABLE IF NOT EXISTS letter_disposition_actions (
    id             uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    disposition_id uuid NOT NULL REFERENCES letter_incoming_dispositions (id),
    action_id      uuid NOT NULL,
    note           text,
    created_by     uuid NOT NULL,
    created_at     timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS letter_disposition_actions_disposition_idx ON letter_disposition_actions (disposition_id);

CREATE TABLE IF NOT EXISTS disposition_notes (
    id             uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    disposition_id uuid NOT NULL REFERENCES letter_incoming_dispositions (id),
    user_id        uuid,
    note           text NOT NULL,
    created_at     timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS disposition_notes_disposition_idx ON disposition_notes (disposition_id);
