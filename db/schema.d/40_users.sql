-- User accounts, their profiles, role assignments and department memberships.
-- Role and department references are not foreign keys: deleting a role or a department leaves the
-- assignments and memberships that name it in place (role reads join roles, so such links grant
-- nothing). Users are never deleted; profile, assignment and membership rows follow their user.

CREATE TABLE IF NOT EXISTS users (
  id            uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  name          varchar(255) NOT NULL,
  username      varchar(255) NOT NULL,
  email         varchar(255) NOT NULL,
  password_hash varchar(255) NOT NULL,
  is_active     boolean NOT NULL DEFAULT true,
  created_at    timestamptz NOT NULL DEFAULT now(),
  updated_at    timestamptz NOT NULL DEFAULT now()
);
CREATE UNIQUE INDEX IF NOT EXISTS users_email_key ON users (email);
CREATE INDEX IF NOT EXISTS users_created_at_id_idx ON users (created_at, id);

CREATE TABLE IF NOT EXISTS user_profiles (
  user_id            uuid PRIMARY KEY REFERENCES users (id) ON DELETE CASCADE,
  full_name          varchar(150) NOT NULL,
  display_name       varchar(100),
  phone              varchar(50),
  avatar_url         text,
  job_title          varchar(120),
  employee_no        varchar(60),
  bio                text,
  timezone           varchar(64) NOT NULL DEFAULT 'Asia/Jakarta',
  locale             varchar(16) NOT NULL DEFAULT 'id-ID',
  preferences        jsonb NOT NULL DEFAULT '{}',
  notification_prefs jsonb NOT NULL DEFAULT '{}',
  last_seen_at       timestamptz,
  created_at         timestamptz NOT NULL DEFAULT now(),
  updated_at         timestamptz NOT NULL DEFAULT now()
);

-- One row per assignment; active while removed_at is null. Rows are only ever inserted.
CREATE TABLE IF NOT EXISTS user_role (
  id          uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id     uuid NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  role_id     uuid NOT NULL,
  assigned_at timestamptz NOT NULL DEFAULT CURRENT_TIMESTAMP,
  removed_at  timestamptz
);
CREATE INDEX IF NOT EXISTS user_role_user_id_idx ON user_role (user_id);
CREATE INDEX IF NOT EXISTS user_role_role_id_idx ON user_role (role_id);

-- Department membership; active while removed_at is null.
CREATE TABLE IF NOT EXISTS user_department (
  user_id       uuid NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  department_id uuid NOT NULL,
  removed_at    timestamptz,
  PRIMARY KEY (user_id, department_id)
);
CREATE INDEX IF NOT EXISTS user_department_department_id_idx ON user_department (department_id);

-- Job titles: a catalogue maintained outside the program, read ordered by name.
CREATE TABLE IF NOT EXISTS titles (
  id          uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  name        text NOT NULL,
  code        text,
  description text,
  created_at  timestamptz NOT NULL DEFAULT now(),
  updated_at  timestamptz NOT NULL DEFAULT now()
);
CREATE UNIQUE INDEX IF NOT EXISTS titles_code_key ON titles (code);
