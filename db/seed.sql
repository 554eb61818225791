-- Local data for a first start (scripts/run applies it once, after db/schema.sql).
--
-- The administration permissions, an administrator role holding all of them, and the administrator
-- account. The account's password hash below is a placeholder that matches no password:
-- scripts/run replaces it with the hash of a freshly generated password, which it prints once.

INSERT INTO modules (name, code, created_at, updated_at) VALUES
  ('Users', 'users', now(), now()),
  ('Roles and permissions', 'rbac', now(), now()),
  ('Reference data', 'master', now(), now()),
  ('Approval flows', 'approval_flows', now(), now()),
  ('Disposition routes', 'disposition_routes', now(), now()),
  ('Notifications', 'notification', now(), now())
ON CONFLICT (code) DO NOTHING;

INSERT INTO permissions (module_id, action, code, description, created_at, updated_at)
SELECT m.id, p.action, p.code, p.description, now(), now()
FROM (VALUES
  ('users', 'manage', 'users_manage', 'Create users'),
  ('rbac', 'manage', 'rbac_manage', 'Create, change and delete roles and permissions'),
  ('master', 'manage', 'master_manage', 'Maintain labels, priorities, institutions, disposition actions and departments'),
  ('approval_flows', 'manage', 'approval_flows_manage', 'Maintain the approval flows of departments'),
  ('disposition_routes', 'manage', 'disposition_routes_manage', 'Maintain the disposition routes between departments'),
  ('notification', 'admin', 'notification.admin', 'Trigger notifications and manage other users'' subscribers')
) AS p(module, action, code, description)
JOIN modules m ON m.code = p.module
ON CONFLICT (code) DO NOTHING;

INSERT INTO roles (name, code, description, created_at, updated_at)
VALUES ('Administrator', 'admin', 'Maintains users, roles, reference data, approval flows and disposition routes', now(), now())
ON CONFLICT (code) DO NOTHING;

INSERT INTO role_permissions (role_id, permission_id)
SELECT r.id, p.id
FROM roles r
JOIN permissions p ON p.code IN ('users_manage', 'rbac_manage', 'master_manage', 'approval_flows_manage',
                                 'disposition_routes_manage', 'notification.admin')
WHERE r.code = 'admin'
ON CONFLICT DO NOTHING;

INSERT INTO users (name, username, email, password_hash, is_active, created_at, updated_at)
VALUES ('Administrator', 'admin@tavrino.local', 'admin@tavrino.local', '!placeholder-replaced-by-scripts-run', true, now(), now())
ON CONFLICT (email) DO NOTHING;

INSERT INTO user_profiles (user_id, full_name, timezone, locale, preferences, notification_prefs, created_at, updated_at)
SELECT u.id, 'Administrator', 'Asia/Jakarta', 'id-ID', '{}', '{}', now(), now()
FROM users u
WHERE u.email = 'admin@tavrino.local'
ON CONFLICT (user_id) DO NOTHING;

INSERT INTO user_role (user_id, role_id, assigned_at)
SELECT u.id, r.id, now()
FROM users u
JOIN roles r ON r.code = 'admin'
WHERE u.email = 'admin@tavrino.local'
  AND NOT EXISTS (SELECT 1 FROM user_role ur WHERE ur.user_id = u.id AND ur.role_id = r.id AND ur.removed_at IS NULL);
