-- Discussions of letters: threads of short messages on incoming and on outgoing letters, and the
-- files attached to outgoing-letter messages.
--
-- A message may name a letter id that has no row and outlives its letter's deletion, a reply keeps
-- the id of a deleted parent, and attachments stay when their message is deleted: none of these
-- ids carry a foreign key. `mentions` holds the client's object whole (the JSON value null when a
-- message has none).

CREATE TABLE IF NOT EXISTS letter_incoming_discussions (
    id         uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    letter_id  uuid NOT NULL,
    parent_id  uuid,
    user_id    uuid NOT NULL,
    message    text NOT NULL DEFAULT '',
    mentions   jsonb,
    created_at timestamptz NOT NULL DEFAULT now(),
    updated_at timestamptz NOT NULL DEFAULT now(),
    edited_at  timestamptz
);
CREATE INDEX IF NOT EXISTS letter_incoming_discussions_letter_id_idx ON letter_incoming_discussions (letter_id, created_at, id);

CREATE TABLE IF NOT EXISTS letter_outgoing_discussions (
    id         uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    letter_id  uuid NOT NULL,
    parent_id  uuid,
    user_id    uuid NOT NULL,
    message    text NOT NULL DEFAULT '',
    mentions   jsonb,
    created_at timestamptz NOT NULL DEFAULT now(),
    updated_at timestamptz NOT NULL DEFAULT now(),
    edited_at  timestamptz
);
CREATE INDEX IF NOT EXISTS letter_outgoing_discussions_letter_id_idx ON letter_outgoing_discussions (letter_id, created_at, id);

CREATE TABLE IF NOT EXISTS letter_outgoing_discussion_attachments (
    id            uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    discussion_id uuid NOT NULL,
    file_url      text NOT NULL,
    file_name     text NOT NULL,
    file_type     text NOT NULL,
    uploaded_by   uuid,
    uploaded_at   timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS letter_outgoing_discussion_attachments_discussion_id_idx
    ON letter_outgoing_discussion_attachments (discussion_id, uploaded_at, id);
