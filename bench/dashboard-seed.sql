-- The letters of bench/dashboard.sh: psql variables n (letters of each kind) and admin (the caller's
-- user id). Run as a superuser (the triggers are switched off while loading).
SET TimeZone = 'Asia/Jakarta';
-- Triggers off while loading: the summaries are computed once at the end.
SET session_replication_role = replica;
SET maintenance_work_mem = '256MB';

INSERT INTO departments (name, code, path)
SELECT 'Department ' || k, 'BD' || lpad(k::text, 2, '0'), ('BD' || lpad(k::text, 2, '0'))::ltree
FROM generate_series(1, 20) k;
INSERT INTO institutions (name, type)
SELECT 'Institution ' || k, CASE WHEN k % 2 = 0 THEN 'government' ELSE 'private' END FROM generate_series(1, 50) k;
INSERT INTO priorities (name, level) VALUES ('Low', 1), ('Normal', 2), ('High', 3), ('Urgent', 4);

CREATE TEMP TABLE ref AS
SELECT (SELECT array_agg(id ORDER BY code) FROM departments WHERE code LIKE 'BD%') AS d,
       (SELECT array_agg(id ORDER BY name) FROM institutions) AS i,
       (SELECT array_agg(id ORDER BY level) FROM priorities) AS p,
       (SELECT array_agg(gen_random_uuid()) FROM generate_series(1, 200)) AS u;

-- Ids derived from the row number, so that recipients are written without reading letters back.
INSERT INTO letters_incoming (id, letter_number, subject, priority_id, sender_institution_id, status, created_by,
                              created_at, updated_at, deleted_at)
SELECT md5('in' || g)::uuid, 'IN-' || g, 'Letter ' || g, ref.p[1 + g % 4], ref.i[1 + g % 50], 'new', ref.u[1 + g % 200],
       now() - g * interval '94.6 seconds', now() - g * interval '94.6 seconds' + interval '2 hours',
       CASE WHEN g % 100 = 0 THEN now() END
FROM generate_series(1, :n) g, ref;
INSERT INTO letter_incoming_recipients (letter_id, recipient_user_id, recipient_department_id, created_at)
SELECT md5('in' || g)::uuid, ref.u[1 + (g + k * 7) % 200], ref.d[1 + (g + k) % 20], now() - g * interval '94.6 seconds'
FROM generate_series(1, :n) g, generate_series(0, 2) k, ref;

INSERT INTO letters_outgoing (id, letter_number, subject, priority_id, receiver_institution_id, status, created_by,
                              created_at, updated_at, deleted_at)
SELECT md5('out' || g)::uuid, 'OUT-' || g, 'Letter ' || g, ref.p[1 + g % 4], ref.i[1 + g % 50],
       (ARRAY['draft', 'pending_approval', 'approved', 'sent', 'archived', 'rejected'])[1 + g % 6], ref.u[1 + g % 200],
       now() - g * interval '94.6 seconds', now() - g * interval '94.6 seconds' + (g % 48) * interval '1 hour',
       CASE WHEN g % 100 = 0 THEN now() END
FROM generate_series(1, :n) g, ref;
INSERT INTO letter_outgoing_recipients (letter_id, user_id, department_id, created_at)
SELECT md5('out' || g)::uuid,
       CASE WHEN k = 0 AND g % 10 = 0 THEN :'admin'::uuid ELSE ref.u[1 + (g + k * 11) % 200] END,
       ref.d[1 + (g + k * 3) % 20], now() - g * interval '94.6 seconds'
FROM generate_series(1, :n) g, generate_series(0, 1) k, ref;

SET session_replication_role = origin;
SELECT dashboard_rebuild_summaries();
