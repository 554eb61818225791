-- Outgoing letters: the letters, their recipients, attachments, activity log and approval rows.
--
-- As for incoming letters, ids of other areas (users, departments, priorities, institutions,
-- flows and steps) carry no foreign key. Recipients, attachments and approval rows point at their
-- letter; activity-log rows may outlive nothing but carry no key either.

CREATE TABLE IF NOT EXISTS letters_outgoing (
    id                      uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    letter_number           text NOT NULL,
    reference_number        text,
    subject                 text NOT NULL,
    description             text,
    priority_id             uuid,
    receiver_institution_id uuid,
    issue_date              timestamptz,
    status                  text NOT NULL DEFAULT 'draft',
    approval_flow_id        uuid,
    created_by              uuid NOT NULL,
    created_at              timestamptz NOT NULL DEFAULT now(),
    updated_at              timestamptz NOT NULL DEFAULT now(),
    deleted_at              timestamptz
);
CREATE UNIQUE INDEX IF NOT EXISTS letters_outgoing_letter_number_key ON letters_outgoing (letter_number);
CREATE INDEX IF NOT EXISTS letters_outgoing_deleted_at_idx ON letters_outgoing (deleted_at);
CREATE INDEX IF NOT EXISTS letters_outgoing_created_at_idx ON letters_outgoing (created_at, id);
CREATE INDEX IF NOT EXISTS letters_outgoing_created_by_idx ON letters_outgoing (created_by);
CREATE INDEX IF NOT EXISTS letters_outgoing_status_idx ON letters_outgoing (status);
CREATE INDEX IF NOT EXISTS letters_outgoing_priority_id_idx ON letters_outgoing (priority_id);
CREATE INDEX IF NOT EXISTS letters_outgoing_receiver_institution_id_idx ON letters_outgoing (receiver_institution_id);

CREATE TABLE IF NOT EXISTS letter_outgoing_recipients (
    id            uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    letter_id     uuid NOT NULL REFERENCES letters_outgoing (id),
    user_id       uuid,
    department_id uuid,
    is_primary    boolean NOT NULL DEFAULT false,
    status        text NOT NULL DEFAULT 'pending',
    read_at       timestamptz,
    flag          text,
    is_archived   boolean NOT NULL DEFAULT false,
    created_at    timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS letter_outgoing_recipients_letter_id_idx ON letter_outgoing_recipients (letter_id);
CREATE INDEX IF NOT EXISTS letter_outgoing_recipients_user_idx ON letter_outgoing_recipients (user_id, letter_id);
CREATE INDEX IF NOT EXISTS letter_outgoing_recipients_department_idx ON letter_outgoing_recipients (department_id, letter_id);

CREATE TABLE IF NOT EXISTS letter_outgoing_attachments (
    id          uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    letter_id   uuid NOT NULL REFERENCES letters_outgoing (id),
    file_url    text NOT NULL,
    file_name   text NOT NULL,
    file_type   text NOT NULL,
    uploaded_by uuid,
    uploaded_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS letter_outgoing_attachments_letter_id_idx ON letter_outgoing_attachments (letter_id, uploaded_at);

CREATE TABLE IF NOT EXISTS letter_outgoing_activity_logs (
    id                  uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    letter_id           uuid NOT NULL,
    action_type         text NOT NULL,
    actor_user_id       uuid,
    actor_department_id uuid,
    target_type         text,
    target_id           uuid,
    from_status         text,
    to_status           text,
    context             jsonb,
    occurred_at         timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS letter_outgoing_activity_logs_letter_id_idx ON letter_outgoing_activity_logs (letter_id, occurred_at);

-- One row per flow step per approval cycle; the rows of one cycle share their created_at.
CREATE TABLE IF NOT EXISTS letter_outgoing_approvals (
    id             uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    letter_id      uuid NOT NULL REFERENCES letters_outgoing (id),
    step_id        uuid NOT NULL,
    step_order     integer NOT NULL,
    parallel_group integer NOT NULL DEFAULT 1,
    is_required    boolean NOT NULL DEFAULT true,
    approver_id    uuid,
    -- The role of a step that names one, kept with the row: the step itself is replaced when its
    -- flow is edited. Rows stored before this column fall back on their step's role.
    approver_role_id uuid,
    status         text NOT NULL DEFAULT 'pending',
    remarks        text,
    acted_at       timestamptz,
    created_at     timestamptz NOT NULL DEFAULT now()
);
-- Databases made before the column get it when the schema is applied again.
ALTER TABLE letter_outgoing_approvals ADD COLUMN IF NOT EXISTS approver_role_id uuid;
CREATE INDEX IF NOT EXISTS letter_outgoing_approvals_letter_id_idx ON letter_outgoing_approvals (letter_id, created_at, step_order);
CREATE INDEX IF NOT EXISTS letter_outgoing_approvals_approver_idx ON letter_outgoing_approvals (approver_id, status);
-- The unread count of a user reads only the user's unread rows.
CREATE INDEX IF NOT EXISTS letter_outgoing_recipients_unread_idx ON letter_outgoing_recipients (user_id) WHERE read_at IS NULL;
