-- Incoming letters: the letters, their attachments, recipients and activity log, and the
-- dispositions with one row per department they reach.
--
-- Ids of other areas (users, departments, priorities, institutions) carry no foreign key: the
-- system's own creator and department name no row, and reference data may be deleted while
-- letters still point at it. Activity-log rows and dispositions may name a letter id that has no
-- row, so they carry no key to the letters either.

CREATE TABLE IF NOT EXISTS letters_incoming (
    id                    uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    letter_number         text NOT NULL,
    reference_number      text,
    subject               text NOT NULL DEFAULT '',
    description           text,
    priority_id           uuid,
    sender_institution_id uuid,
    received_date         timestamptz,
    due_date              timestamptz,
    status                text NOT NULL DEFAULT 'new',
    created_by            uuid NOT NULL,
    created_at            timestamptz NOT NULL DEFAULT now(),
    updated_at            timestamptz NOT NULL DEFAULT now(),
    deleted_at            timestamptz
);
CREATE UNIQUE INDEX IF NOT EXISTS letters_incoming_letter_number_key ON letters_incoming (letter_number);
CREATE INDEX IF NOT EXISTS letters_incoming_created_at_idx ON letters_incoming (created_at);
CREATE INDEX IF NOT EXISTS letters_incoming_priority_id_idx ON letters_incoming (priority_id);
CREATE INDEX IF NOT EXISTS letters_incoming_sender_institution_id_idx ON letters_incoming (sender_institution_id);
-- The few deleted letters: the list's count and the unread counts skip them without visiting the others.
CREATE INDEX IF NOT EXISTS letters_incoming_deleted_idx ON letters_incoming (id) WHERE deleted_at IS NOT NULL;
-- The list's conditions on a letter's own columns (status, search, priority) and its order, checked for
-- each of a department's letters without visiting the table.
CREATE INDEX IF NOT EXISTS letters_incoming_list_idx ON letters_incoming (id)
    INCLUDE (created_at, priority_id, status, subject, reference_number) WHERE deleted_at IS NULL;

CREATE TABLE IF NOT EXISTS letter_incoming_attachments (
    id          uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    letter_id   uuid NOT NULL REFERENCES letters_incoming (id),
    file_url    text NOT NULL,
    file_name   text NOT NULL,
    file_type   text NOT NULL,
    uploaded_by uuid,
    uploaded_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS letter_incoming_attachments_letter_id_idx ON letter_incoming_attachments (letter_id, uploaded_at);

CREATE TABLE IF NOT EXISTS letter_incoming_recipients (
    id                      uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    letter_id               uuid NOT NULL,
    recipient_user_id       uuid,
    recipient_department_id uuid,
    status                  text NOT NULL DEFAULT 'new',
    read_at                 timestamptz,
    completed_at            timestamptz,
    created_at              timestamptz NOT NULL DEFAULT now(),
    is_archived             boolean
);
CREATE INDEX IF NOT EXISTS letter_incoming_recipients_letter_id_idx ON letter_incoming_recipients (letter_id);
CREATE INDEX IF NOT EXISTS letter_incoming_recipients_user_idx ON letter_incoming_recipients (recipient_user_id, letter_id);
CREATE INDEX IF NOT EXISTS letter_incoming_recipients_department_idx ON letter_incoming_recipients (recipient_department_id, letter_id);
-- A user's unread rows (the unread counts).
CREATE INDEX IF NOT EXISTS letter_incoming_recipients_unread_idx
    ON letter_incoming_recipients (recipient_user_id, letter_id) WHERE read_at IS NULL;

CREATE TABLE IF NOT EXISTS letter_incoming_activity_logs (
    id                  uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    letter_id           uuid NOT NULL,
    action_type         text NOT NULL,
    actor_user_id       uuid,
    actor_department_id uuid,
    target_type         text,
    target_id           uuid,
    from_status         text,
    to_status           text,
    context             jsonb NOT NULL DEFAULT '{}',
    occurred_at         timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS letter_incoming_activity_logs_letter_id_idx ON letter_incoming_activity_logs (letter_id, occurred_at);

CREATE TABLE IF NOT EXISTS letter_incoming_dispositions (
    id            uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    letter_id     uuid NOT NULL,
    department_id uuid,
    notes         text,
    read_at       timestamptz,
    created_at    timestamptz NOT NULL DEFAULT now(),
    created_by    uuid NOT NULL,
    updated_at    timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS letter_incoming_dispositions_letter_id_idx ON letter_incoming_dispositions (letter_id, created_at);

CREATE TABLE IF NOT EXISTS letter_incoming_dispositions_department (
    id                             uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    letter_incoming_disposition_id uuid NOT NULL REFERENCES letter_incoming_dispositions (id),
    letter_incoming_id             uuid NOT NULL,
    department_id                  uuid NOT NULL,
    status                         text NOT NULL DEFAULT 'pending',
    notes                          text,
    read_at                        timestamptz,
    completed_at                   timestamptz,
    created_at                     timestamptz NOT NULL DEFAULT now(),
    updated_at                     timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS letter_incoming_dispositions_department_disposition_idx
    ON letter_incoming_dispositions_department (letter_incoming_disposition_id);
CREATE INDEX IF NOT EXISTS letter_incoming_dispositions_department_letter_idx
    ON letter_incoming_dispositions_department (letter_incoming_id, department_id);
CREATE INDEX IF NOT EXISTS letter_incoming_dispositions_department_department_idx
    ON letter_incoming_dispositions_department (department_id, status);
