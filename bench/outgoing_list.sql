-- Seed of bench/outgoing_list.sh (psql -v admin=<administrator's id>): 1,000,000 outgoing letters, one
-- every 30 seconds. Users are numbered 0..999 (0 is the administrator). Letter n has two recipient rows,
-- user n % 1000 (primary) and user (7n + 3) % 1000, so every user, the administrator included, is a
-- recipient of 0.2 % of the letters (about 2,000). Two approval rows per letter (one flow of two steps),
-- an attachment on 1 letter in 3, 1 letter in 100 deleted. Subjects, priorities, institutions and
-- statuses vary with n, so every user sees them all.
CREATE TABLE bench_user (idx int PRIMARY KEY, id uuid NOT NULL);
INSERT INTO bench_user VALUES (0, :'admin'::uuid);
WITH u AS (
  INSERT INTO users (name, username, email, password_hash)
  SELECT 'User ' || n, 'user' || n, 'user' || n || '@bench.local', '!no-login' FROM generate_series(1, 999) AS n
  RETURNING id, username
)
INSERT INTO bench_user SELECT substr(username, 5)::int, id FROM u;

INSERT INTO priorities (name, level) SELECT 'Priority ' || p, p FROM generate_series(1, 4) AS p;
INSERT INTO institutions (name, type) SELECT 'Institution ' || i, 'government' FROM generate_series(1, 50) AS i;
CREATE TABLE bench_priority AS SELECT row_number() OVER (ORDER BY level) - 1 AS idx, id FROM priorities;
CREATE TABLE bench_institution AS SELECT row_number() OVER (ORDER BY name) - 1 AS idx, id FROM institutions;
INSERT INTO approval_flows (department_id, name, is_active) VALUES (gen_random_uuid(), 'Bench flow', true);
INSERT INTO approval_flow_steps (flow_id, step_order, parallel_group, approver_user_id, required)
SELECT f.id, s, 1, NULL, true FROM approval_flows f CROSS JOIN generate_series(1, 2) AS s WHERE f.name = 'Bench flow';

CREATE TABLE bench_letter AS SELECT n, gen_random_uuid() AS id FROM generate_series(0, 999999) AS n;
INSERT INTO letters_outgoing (id, letter_number, reference_number, subject, description, priority_id,
                              receiver_institution_id, issue_date, status, approval_flow_id, created_by,
                              created_at, updated_at, deleted_at)
SELECT l.id, 'OUT-' || lpad(l.n::text, 7, '0'), CASE WHEN l.n % 4 <> 0 THEN 'REF/' || (l.n % 9973) || '/' || l.n END,
       (ARRAY['Invoice', 'Budget report', 'Meeting invitation', 'Contract renewal', 'Audit findings',
              'Staff transfer', 'Procurement request', 'Annual report'])[l.n / 100 % 8 + 1] || ' no. ' || l.n,
       'Letter ' || l.n, p.id, i.id, date_trunc('day', t),
       (ARRAY['approved', 'approved', 'approved', 'approved', 'sent', 'sent', 'sent', 'archived', 'archived',
              'pending_approval', 'pending_approval', 'draft'])[l.n / 7 % 12 + 1],
       (SELECT id FROM approval_flows WHERE name = 'Bench flow'), u.id, t, t,
       CASE WHEN l.n % 100 = 99 THEN t + interval '1 day' END
FROM bench_letter l
CROSS JOIN LATERAL (SELECT '2025-01-01T00:00:00Z'::timestamptz + l.n * interval '30 seconds' AS t) AS tt
JOIN bench_priority p ON p.idx = l.n / 100 % 4
JOIN bench_institution i ON i.idx = l.n / 7 % 50
JOIN bench_user u ON u.idx = (7 * l.n + 3) % 1000;

INSERT INTO letter_outgoing_recipients (letter_id, user_id, is_primary, status, read_at, created_at)
SELECT l.id, u.id, k.k = 0, 'pending', CASE WHEN (l.n + k.k) % 3 = 0 THEN '2025-06-01T00:00:00Z'::timestamptz END,
       '2025-01-01T00:00:00Z'::timestamptz + l.n * interval '30 seconds'
FROM bench_letter l
CROSS JOIN (VALUES (0), (1)) AS k(k)
JOIN bench_user u ON u.idx = CASE WHEN k.k = 0 THEN l.n % 1000 ELSE (7 * l.n + 3) % 1000 END;

INSERT INTO letter_outgoing_approvals (letter_id, step_id, step_order, parallel_group, is_required, approver_id,
                                       status, acted_at, created_at)
SELECT l.id, s.id, s.step_order, 1, true, u.id, 'approved',
       '2025-01-01T00:00:00Z'::timestamptz + l.n * interval '30 seconds' + s.step_order * interval '1 hour',
       '2025-01-01T00:00:00Z'::timestamptz + l.n * interval '30 seconds'
FROM bench_letter l
JOIN bench_user u ON u.idx = l.n % 1000
CROSS JOIN (SELECT id, step_order FROM approval_flow_steps) AS s;

INSERT INTO letter_outgoing_attachments (letter_id, file_url, file_name, file_type, uploaded_by, uploaded_at)
SELECT l.id, 'http://files.local/out/' || l.n || '.pdf', l.n || '.pdf', 'application/pdf', :'admin'::uuid,
       '2025-01-01T00:00:00Z'::timestamptz + l.n * interval '30 seconds'
FROM bench_letter l WHERE l.n % 3 = 0;

DROP TABLE bench_letter, bench_user, bench_priority, bench_institution;
