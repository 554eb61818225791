-- Seed of bench/incoming_list.sh (psql -v admin=<administrator's id>): 1,000,000 incoming letters over
-- 100 departments of 100 users each. Letter n reaches department n % 100, and for even n a second one;
-- subjects and priorities vary with n / 100, so that every department sees each of them.
-- 100 departments; users are numbered 0..9999 (0 is the administrator), user i in department i % 100.
INSERT INTO departments (name, code, path)
SELECT 'Department ' || d, 'D' || d, ('D' || d)::ltree FROM generate_series(0, 99) AS d;
CREATE TABLE bench_dept AS SELECT substr(code, 2)::int AS idx, id FROM departments WHERE code ~ '^D[0-9]+$';
CREATE TABLE bench_user (idx int PRIMARY KEY, id uuid NOT NULL);
INSERT INTO bench_user VALUES (0, :'admin'::uuid);
WITH u AS (
  INSERT INTO users (name, username, email, password_hash)
  SELECT 'User ' || n, 'user' || n, 'user' || n || '@bench.local', '!no-login' FROM generate_series(1, 9999) AS n
  RETURNING id, username
)
INSERT INTO bench_user SELECT substr(username, 5)::int, id FROM u;
INSERT INTO user_department (user_id, department_id)
SELECT u.id, d.id FROM bench_user u JOIN bench_dept d ON d.idx = u.idx % 100;

INSERT INTO priorities (name, level) SELECT 'Priority ' || p, p FROM generate_series(1, 4) AS p;
INSERT INTO institutions (name, type) SELECT 'Institution ' || i, 'government' FROM generate_series(1, 50) AS i;
CREATE TABLE bench_priority AS SELECT row_number() OVER (ORDER BY level) - 1 AS idx, id FROM priorities;
CREATE TABLE bench_institution AS SELECT row_number() OVER (ORDER BY name) - 1 AS idx, id FROM institutions;

-- The letters: one every 30 seconds, newest last.
CREATE TABLE bench_letter AS SELECT n, gen_random_uuid() AS id FROM generate_series(0, 999999) AS n;
INSERT INTO letters_incoming (id, letter_number, reference_number, subject, description, priority_id,
                              sender_institution_id, received_date, status, created_by, created_at, updated_at,
                              deleted_at)
SELECT l.id, 'IN-' || l.n, 'REF/' || (l.n % 9973) || '/' || l.n,
       (ARRAY['Invoice', 'Budget report', 'Meeting invitation', 'Contract renewal', 'Audit findings',
              'Staff transfer', 'Procurement request', 'Annual report'])[l.n / 100 % 8 + 1] || ' no. ' || l.n,
       'Letter ' || l.n, p.id, i.id,
       t, CASE WHEN l.n % 10 = 0 THEN 'completed' ELSE 'new' END, :'admin'::uuid, t, t,
       CASE WHEN l.n % 100 = 99 THEN t + interval '1 day' END
FROM bench_letter l
CROSS JOIN LATERAL (SELECT '2025-01-01T00:00:00Z'::timestamptz + l.n * interval '30 seconds' AS t) AS tt
JOIN bench_priority p ON p.idx = l.n / 100 % 4
JOIN bench_institution i ON i.idx = l.n / 7 % 50;

-- Departments of each letter: n % 100, and for even n a second one.
CREATE TABLE bench_letter_dept AS
SELECT DISTINCT l.n, l.id AS letter_id, d.dept
FROM bench_letter l
CROSS JOIN LATERAL (VALUES (l.n % 100), (CASE WHEN l.n % 2 = 0 THEN (l.n * 37 + 11) % 100 END)) AS d(dept)
WHERE d.dept IS NOT NULL;

-- Two recipients in each department of a letter.
INSERT INTO letter_incoming_recipients (letter_id, recipient_user_id, recipient_department_id, status, read_at,
                                        created_at, is_archived)
SELECT ld.letter_id, u.id, d.id, 'new',
       CASE WHEN (ld.n + k.k) % 3 = 0 THEN '2025-06-01T00:00:00Z'::timestamptz END,
       '2025-01-01T00:00:00Z'::timestamptz,
       CASE WHEN (ld.n + k.k) % 20 = 0 THEN true END
FROM bench_letter_dept ld
CROSS JOIN (VALUES (0), (50)) AS k(k)
JOIN bench_dept d ON d.idx = ld.dept
JOIN bench_user u ON u.idx = ld.dept + 100 * ((ld.n / 100 + k.k) % 100);

-- One disposition per letter, with one department row per department it reached.
INSERT INTO letter_incoming_dispositions (id, letter_id, department_id, created_by)
SELECT l.id, l.id, '00000000-0000-0000-0000-000000000000'::uuid, '00000000-0000-0000-0000-000000000000'::uuid
FROM bench_letter l;
INSERT INTO letter_incoming_dispositions_department (letter_incoming_disposition_id, letter_incoming_id,
                                                     department_id, status)
SELECT ld.letter_id, ld.letter_id, d.id, (ARRAY['pending', 'pending', 'pending', 'read', 'completed'])[ld.n % 5 + 1]
FROM bench_letter_dept ld JOIN bench_dept d ON d.idx = ld.dept;

INSERT INTO letter_incoming_attachments (letter_id, file_url, file_name, file_type, uploaded_by, uploaded_at)
SELECT l.id, 'http://files.local/' || l.n || '.pdf', l.n || '.pdf', 'application/pdf', :'admin'::uuid,
       '2025-01-01T00:00:00Z'::timestamptz
FROM bench_letter l WHERE l.n % 3 = 0;

DROP TABLE bench_letter_dept, bench_letter, bench_user, bench_dept, bench_priority, bench_institution;
