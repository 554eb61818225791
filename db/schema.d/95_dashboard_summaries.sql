-- The dashboard's summaries: letters per day and kind, per department and day, and per institution
-- and day. They are tables kept current by triggers on the letter and recipient tables, inside the
-- transaction that writes the letters, so a letter counts as soon as it is committed. (Views over
-- the letter tables took 235 to 620 ms per statement at a million letters of each kind: bench/README.md.)
--
-- Soft-deleted letters (deleted_at set) do not count. A day is a calendar day in Asia/Jakarta, the
-- zone every database session of the server uses. A department counts a letter once however many
-- recipient rows of the department the letter has. Rows whose counts fall to 0 are removed.
--
-- dashboard_rebuild_summaries() recomputes all three from the letter tables; it runs at the end of
-- this file and after a TRUNCATE of a letter or recipient table. Bulk loads may disable the
-- triggers (session_replication_role = replica) and call it afterwards.

CREATE OR REPLACE FUNCTION letter_summary_day(ts timestamptz) RETURNS date
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT (ts AT TIME ZONE 'Asia/Jakarta')::date $$;

-- The first moment of a day.
CREATE OR REPLACE FUNCTION letter_summary_day_start(d date) RETURNS timestamptz
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT d::timestamp AT TIME ZONE 'Asia/Jakarta' $$;

CREATE TABLE IF NOT EXISTS letter_summary (
    summary_date date   NOT NULL,
    letter_type  text   NOT NULL CHECK (letter_type IN ('incoming', 'outgoing')),
    total_count  bigint NOT NULL,
    PRIMARY KEY (summary_date, letter_type)
);

-- Outgoing figures count the department's outgoing letters of the day: pending_outgoing those in
-- "pending_approval"; responded_count those "approved", "sent" or "archived", response_seconds the
-- sum of their updated_at - created_at; completed_count those "sent" or "archived".
CREATE TABLE IF NOT EXISTS department_letter_summary (
    department_id      uuid    NOT NULL,
    summary_date       date    NOT NULL,
    incoming_count     bigint  NOT NULL DEFAULT 0,
    outgoing_count     bigint  NOT NULL DEFAULT 0,
    pending_outgoing   bigint  NOT NULL DEFAULT 0,
    responded_count    bigint  NOT NULL DEFAULT 0,
    response_seconds   numeric NOT NULL DEFAULT 0,
    completed_count    bigint  NOT NULL DEFAULT 0,
    -- NULL without responded letters, so that averages over days skip such days.
    avg_response_hours numeric GENERATED ALWAYS AS
        (CASE WHEN responded_count > 0 THEN response_seconds / responded_count / 3600 END) STORED,
    -- Percentage of the day's outgoing letters sent or archived; NULL without outgoing letters.
    completion_rate    numeric GENERATED ALWAYS AS
        (CASE WHEN outgoing_count > 0 THEN round(completed_count * 100.0 / outgoing_count, 2) END) STORED,
    PRIMARY KEY (department_id, summary_date)
);
CREATE INDEX IF NOT EXISTS department_letter_summary_date_idx ON department_letter_summary (summary_date);

-- incoming_sent: incoming letters from the institution; outgoing_received: outgoing letters to it;
-- last_activity_at: the latest creation time among them.
CREATE TABLE IF NOT EXISTS institution_letter_summary (
    institution_id       uuid   NOT NULL,
    summary_date         date   NOT NULL,
    incoming_sent        bigint NOT NULL DEFAULT 0,
    outgoing_received    bigint NOT NULL DEFAULT 0,
    total_correspondence bigint GENERATED ALWAYS AS (incoming_sent + outgoing_received) STORED,
    last_activity_at     timestamptz,
    PRIMARY KEY (institution_id, summary_date)
);
CREATE INDEX IF NOT EXISTS institution_letter_summary_date_idx ON institution_letter_summary (summary_date);

-- The letters not deleted by creation time: the dashboard's totals, priority figures and daily
-- activity read only these indexes.
CREATE INDEX IF NOT EXISTS letters_incoming_live_created_at_idx ON letters_incoming (created_at)
    WHERE deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS letters_outgoing_live_created_at_idx ON letters_outgoing (created_at)
    INCLUDE (id, priority_id, updated_at) WHERE deleted_at IS NULL;

-- ---- applying changes: one entry per cell, rows locked in key order ----
-- Their statements keep one plan per session (the array sizes would otherwise make them plan anew).
-- Cells only shrink, and need the clean-up, when a change removes a letter.

CREATE OR REPLACE FUNCTION dashboard_apply_daily(kind text, days date[], deltas bigint[]) RETURNS void
    LANGUAGE plpgsql SET plan_cache_mode = force_generic_plan AS $$
BEGIN
    INSERT INTO letter_summary AS s (summary_date, letter_type, total_count)
    SELECT d, kind, n FROM unnest(days, deltas) AS u(d, n) ORDER BY d
    ON CONFLICT (summary_date, letter_type) DO UPDATE SET total_count = s.total_count + EXCLUDED.total_count;
    IF -1 >= ANY (deltas) THEN
        DELETE FROM letter_summary WHERE letter_type = kind AND summary_date = ANY (days) AND total_count = 0;
    END IF;
END
$$;

-- latest: the newest creation time added to the cell; shrunk: the cell lost a letter, so its last
-- activity is read again from the letter tables.
CREATE OR REPLACE FUNCTION dashboard_apply_institution(kind text, insts uuid[], days date[], deltas bigint[],
                                                       latest timestamptz[], shrunk boolean[]) RETURNS void
    LANGUAGE plpgsql SET plan_cache_mode = force_generic_plan AS $$
BEGIN
    INSERT INTO institution_letter_summary AS s (institution_id, summary_date, incoming_sent, outgoing_received,
                                                 last_activity_at)
    SELECT i, d, CASE WHEN kind = 'incoming' THEN n ELSE 0 END, CASE WHEN kind = 'outgoing' THEN n ELSE 0 END, t
    FROM unnest(insts, days, deltas, latest) AS u(i, d, n, t) ORDER BY i, d
    ON CONFLICT (institution_id, summary_date) DO UPDATE
        SET incoming_sent = s.incoming_sent + EXCLUDED.incoming_sent,
            outgoing_received = s.outgoing_received + EXCLUDED.outgoing_received,
            last_activity_at = GREATEST(s.last_activity_at, EXCLUDED.last_activity_at);
    IF NOT (true = ANY (shrunk)) THEN
        RETURN;
    END IF;
    DELETE FROM institution_letter_summary s
    USING unnest(insts, days) AS u(i, d)
    WHERE s.institution_id = u.i AND s.summary_date = u.d AND s.incoming_sent = 0 AND s.outgoing_received = 0;
    UPDATE institution_letter_summary s
    SET last_activity_at = (
        SELECT max(x.created_at) FROM (
            SELECT created_at FROM letters_incoming
            WHERE sender_institution_id = s.institution_id AND deleted_at IS NULL
              AND created_at >= letter_summary_day_start(s.summary_date)
              AND created_at < letter_summary_day_start(s.summary_date + 1)
            UNION ALL
            SELECT created_at FROM letters_outgoing
            WHERE receiver_institution_id = s.institution_id AND deleted_at IS NULL
              AND created_at >= letter_summary_day_start(s.summary_date)
              AND created_at < letter_summary_day_start(s.summary_date + 1)) x)
    FROM unnest(insts, days, shrunk) AS u(i, d, gone)
    WHERE u.gone AND s.institution_id = u.i AND s.summary_date = u.d;
END
$$;

CREATE OR REPLACE FUNCTION dashboard_apply_department(depts uuid[], days date[], incoming bigint[], outgoing bigint[],
                                                      pending bigint[], responded bigint[], seconds numeric[],
                                                      completed bigint[]) RETURNS void
    LANGUAGE plpgsql SET plan_cache_mode = force_generic_plan AS $$
BEGIN
    INSERT INTO department_letter_summary AS s (department_id, summary_date, incoming_count, outgoing_count,
                                                pending_outgoing, responded_count, response_seconds, completed_count)
    SELECT * FROM unnest(depts, days, incoming, outgoing, pending, responded, seconds, completed) AS u
    ORDER BY 1, 2
    ON CONFLICT (department_id, summary_date) DO UPDATE
        SET incoming_count = s.incoming_count + EXCLUDED.incoming_count,
            outgoing_count = s.outgoing_count + EXCLUDED.outgoing_count,
            pending_outgoing = s.pending_outgoing + EXCLUDED.pending_outgoing,
            responded_count = s.responded_count + EXCLUDED.responded_count,
            response_seconds = s.response_seconds + EXCLUDED.response_seconds,
            completed_count = s.completed_count + EXCLUDED.completed_count;
    IF NOT (-1 >= ANY (incoming) OR -1 >= ANY (outgoing)) THEN
        RETURN;
    END IF;
    DELETE FROM department_letter_summary s
    USING unnest(depts, days) AS u(dep, d)
    WHERE s.department_id = u.dep AND s.summary_date = u.d AND s.incoming_count = 0 AND s.outgoing_count = 0;
END
$$;

-- The statement applying the department figures of `src`: signed contributions (department_id,
-- created_at, updated_at, status, sign), one per letter and department.
CREATE OR REPLACE FUNCTION dashboard_department_deltas_sql(kind text, src text) RETURNS text
    LANGUAGE sql IMMUTABLE AS $$
    SELECT format(
        'WITH c AS (%s), g AS ('
        '  SELECT c.department_id AS dep, letter_summary_day(c.created_at) AS d, '
        '         sum(c.sign) FILTER (WHERE %L = ''incoming'') AS inc, '
        '         sum(c.sign) FILTER (WHERE %L = ''outgoing'') AS outg, '
        '         sum(c.sign) FILTER (WHERE %L = ''outgoing'' AND c.status = ''pending_approval'') AS pend, '
        '         sum(c.sign) FILTER (WHERE %L = ''outgoing'' AND c.status IN (''approved'', ''sent'', ''archived'')) AS resp, '
        '         sum(c.sign * EXTRACT(EPOCH FROM (c.updated_at - c.created_at))) '
        '             FILTER (WHERE %L = ''outgoing'' AND c.status IN (''approved'', ''sent'', ''archived'')) AS secs, '
        '         sum(c.sign) FILTER (WHERE %L = ''outgoing'' AND c.status IN (''sent'', ''archived'')) AS comp '
        '  FROM c GROUP BY 1, 2) '
        'SELECT dashboard_apply_department(array_agg(dep), array_agg(d), array_agg(coalesce(inc, 0)), '
        '       array_agg(coalesce(outg, 0)), array_agg(coalesce(pend, 0)), array_agg(coalesce(resp, 0)), '
        '       array_agg(coalesce(secs, 0)), array_agg(coalesce(comp, 0))) '
        'FROM g WHERE (coalesce(inc, 0), coalesce(outg, 0), coalesce(pend, 0), coalesce(resp, 0), '
        '              coalesce(secs, 0), coalesce(comp, 0)) IS DISTINCT FROM (0, 0, 0, 0, 0, 0) '
        'HAVING count(*) > 0',
        src, kind, kind, kind, kind, kind, kind)
$$;

-- ---- letter rows: arguments kind, institution column, recipient table, recipient department column ----

CREATE OR REPLACE FUNCTION dashboard_letters_changed() RETURNS trigger
    LANGUAGE plpgsql AS $$
DECLARE
    kind text := TG_ARGV[0];
    inst text := TG_ARGV[1];
    rtab text := TG_ARGV[2];
    rdep text := TG_ARGV[3];
    narrow text;  -- what day and institution figures depend on
    wide text;    -- what department figures depend on
    cols text;
    src_narrow text;
    src_wide text;
    changed boolean;
BEGIN
    cols := format('%%1$s.id, %%1$s.created_at, %%1$s.updated_at, %%1$s.status, %%1$s.%I AS inst', inst);
    narrow := format('(o.created_at, o.deleted_at, o.%1$I) IS DISTINCT FROM (n.created_at, n.deleted_at, n.%1$I)', inst);
    wide := '(o.created_at, o.updated_at, o.status, o.deleted_at) IS DISTINCT FROM '
            '(n.created_at, n.updated_at, n.status, n.deleted_at)';
    IF TG_OP = 'INSERT' THEN
        src_narrow := format('SELECT %s, 1 AS sign FROM new_rows n WHERE n.deleted_at IS NULL', format(cols, 'n'));
        src_wide := src_narrow;
    ELSIF TG_OP = 'DELETE' THEN
        src_narrow := format('SELECT %s, -1 AS sign FROM old_rows o WHERE o.deleted_at IS NULL', format(cols, 'o'));
        src_wide := src_narrow;
    ELSE
        -- An update that touches none of the counted columns changes no figure.
        EXECUTE 'SELECT EXISTS (SELECT 1 FROM old_rows o JOIN new_rows n ON n.id = o.id WHERE ' || wide || ' OR '
                || narrow || ')' INTO changed;
        IF NOT changed THEN
            RETURN NULL;
        END IF;
        src_narrow := format(
            'SELECT %s, -1 AS sign FROM old_rows o JOIN new_rows n ON n.id = o.id WHERE o.deleted_at IS NULL AND %s '
            'UNION ALL SELECT %s, 1 FROM old_rows o JOIN new_rows n ON n.id = o.id WHERE n.deleted_at IS NULL AND %s',
            format(cols, 'o'), narrow, format(cols, 'n'), narrow);
        src_wide := replace(src_narrow, narrow, wide);
    END IF;

    -- Day and institution figures in one statement.
    EXECUTE format(
        'WITH c AS (%s), '
        'days AS (SELECT letter_summary_day(created_at) AS d, sum(sign) AS n FROM c GROUP BY 1), '
        'insts AS (SELECT inst, letter_summary_day(created_at) AS d, sum(sign) AS n, '
        '  max(created_at) FILTER (WHERE sign > 0) AS t, bool_or(sign < 0) AS gone '
        '  FROM c WHERE inst IS NOT NULL GROUP BY 1, 2) '
        'SELECT (SELECT dashboard_apply_daily(%L, array_agg(d), array_agg(n)) FROM days WHERE n <> 0 '
        '        HAVING count(*) > 0), '
        '       (SELECT dashboard_apply_institution(%L, array_agg(inst), array_agg(d), array_agg(n), array_agg(t), '
        '        array_agg(gone)) FROM insts WHERE n <> 0 OR gone HAVING count(*) > 0)',
        src_narrow, kind, kind);

    -- A new letter's departments are counted by the recipient trigger, which sees the letter as it is
    -- at the end of the statement (also when one statement inserts the letter and its recipients).
    IF TG_OP = 'INSERT' THEN
        RETURN NULL;
    END IF;
    EXECUTE dashboard_department_deltas_sql(kind, format(
        'WITH c AS (%1$s) SELECT r.department_id, c.created_at, c.updated_at, c.status, c.sign FROM c '
        'JOIN (SELECT DISTINCT letter_id, %2$I AS department_id FROM %3$I '
        '      WHERE %2$I IS NOT NULL AND letter_id IN (SELECT id FROM c)) r ON r.letter_id = c.id',
        src_wide, rdep, rtab));
    RETURN NULL;
END
$$;

-- ---- recipient rows: arguments kind, letter table, department column ----
-- A (letter, department) pair counts once. The pairs a statement touches are compared before and
-- after it; the letters are locked first, so that two transactions adding the same pair, or one
-- changing the letter while another adds a recipient, see each other's committed rows.

CREATE OR REPLACE FUNCTION dashboard_recipients_changed() RETURNS trigger
    LANGUAGE plpgsql AS $$
DECLARE
    kind text := TG_ARGV[0];
    ltab text := TG_ARGV[1];
    rdep text := TG_ARGV[2];
    moved_new text := 'SELECT NULL::uuid AS id, NULL::uuid AS letter_id, NULL::uuid AS department_id WHERE false';
    moved_old text := moved_new;
    pairs text;
    changed boolean;
BEGIN
    -- Inserts, the common case (a registration writes its letter's recipients in one statement), run
    -- plain statements, planned once per session. A pair counts when no row of it was there before.
    IF TG_OP = 'INSERT' AND kind = 'incoming' THEN
        PERFORM 1 FROM letters_incoming l WHERE l.id IN (SELECT letter_id FROM new_rows) ORDER BY l.id
            FOR NO KEY UPDATE;
        PERFORM dashboard_apply_department(array_agg(g.dep), array_agg(g.d), array_agg(g.n), array_agg(0::bigint),
                                           array_agg(0::bigint), array_agg(0::bigint), array_agg(0::numeric),
                                           array_agg(0::bigint))
        FROM (SELECT p.department_id AS dep, letter_summary_day(l.created_at) AS d, count(*) AS n
              FROM (SELECT DISTINCT letter_id, recipient_department_id AS department_id FROM new_rows
                    WHERE recipient_department_id IS NOT NULL) p
              JOIN letters_incoming l ON l.id = p.letter_id AND l.deleted_at IS NULL
              WHERE NOT EXISTS (SELECT 1 FROM letter_incoming_recipients r
                                WHERE r.letter_id = p.letter_id AND r.recipient_department_id = p.department_id
                                  AND NOT EXISTS (SELECT 1 FROM new_rows n WHERE n.id = r.id))
              GROUP BY 1, 2) g
        HAVING count(*) > 0;
        RETURN NULL;
    ELSIF TG_OP = 'INSERT' THEN
        PERFORM 1 FROM letters_outgoing l WHERE l.id IN (SELECT letter_id FROM new_rows) ORDER BY l.id
            FOR NO KEY UPDATE;
        PERFORM dashboard_apply_department(array_agg(g.dep), array_agg(g.d), array_agg(0::bigint), array_agg(g.n),
                                           array_agg(g.pend), array_agg(g.resp), array_agg(g.secs), array_agg(g.comp))
        FROM (SELECT p.department_id AS dep, letter_summary_day(l.created_at) AS d, count(*) AS n,
                     count(*) FILTER (WHERE l.status = 'pending_approval') AS pend,
                     count(*) FILTER (WHERE l.status IN ('approved', 'sent', 'archived')) AS resp,
                     coalesce(sum(EXTRACT(EPOCH FROM (l.updated_at - l.created_at)))
                              FILTER (WHERE l.status IN ('approved', 'sent', 'archived')), 0) AS secs,
                     count(*) FILTER (WHERE l.status IN ('sent', 'archived')) AS comp
              FROM (SELECT DISTINCT letter_id, department_id FROM new_rows WHERE department_id IS NOT NULL) p
              JOIN letters_outgoing l ON l.id = p.letter_id AND l.deleted_at IS NULL
              WHERE NOT EXISTS (SELECT 1 FROM letter_outgoing_recipients r
                                WHERE r.letter_id = p.letter_id AND r.department_id = p.department_id
                                  AND NOT EXISTS (SELECT 1 FROM new_rows n WHERE n.id = r.id))
              GROUP BY 1, 2) g
        HAVING count(*) > 0;
        RETURN NULL;
    END IF;

    -- Most updates (read marks, status) move no row to another letter or department.
    IF TG_OP = 'UPDATE' THEN
        EXECUTE format('SELECT EXISTS (SELECT 1 FROM old_rows o JOIN new_rows n ON n.id = o.id '
                       'WHERE (n.letter_id, n.%1$I) IS DISTINCT FROM (o.letter_id, o.%1$I))', rdep) INTO changed;
        IF NOT changed THEN
            RETURN NULL;
        END IF;
    END IF;
    IF TG_OP = 'UPDATE' THEN
        moved_new := format('SELECT n.id, n.letter_id, n.%I AS department_id FROM new_rows n', rdep);
    END IF;
    IF TG_OP IN ('DELETE', 'UPDATE') THEN
        moved_old := format('SELECT o.id, o.letter_id, o.%I AS department_id FROM old_rows o', rdep);
    END IF;
    IF TG_OP = 'UPDATE' THEN
        moved_new := moved_new || format(' JOIN old_rows o ON o.id = n.id '
                                         'WHERE (n.letter_id, n.%1$I) IS DISTINCT FROM (o.letter_id, o.%1$I)', rdep);
        moved_old := moved_old || format(' JOIN new_rows n ON n.id = o.id '
                                         'WHERE (n.letter_id, n.%1$I) IS DISTINCT FROM (o.letter_id, o.%1$I)', rdep);
    END IF;

    EXECUTE format('SELECT 1 FROM %I l WHERE l.id IN (SELECT letter_id FROM (%s) a UNION SELECT letter_id FROM (%s) b) '
                   'ORDER BY l.id FOR NO KEY UPDATE', ltab, moved_new, moved_old);

    pairs := format(
        'WITH mn AS (%1$s), mo AS (%2$s), '
        'p AS (SELECT letter_id, department_id FROM mn WHERE department_id IS NOT NULL '
        '      UNION SELECT letter_id, department_id FROM mo WHERE department_id IS NOT NULL), '
        's AS (SELECT p.letter_id, p.department_id, '
        '        (EXISTS (SELECT 1 FROM %3$I r WHERE r.letter_id = p.letter_id AND r.%4$I = p.department_id))::int '
        '      - (EXISTS (SELECT 1 FROM %3$I r WHERE r.letter_id = p.letter_id AND r.%4$I = p.department_id '
        '                 AND NOT EXISTS (SELECT 1 FROM mn WHERE mn.id = r.id)) '
        '         OR EXISTS (SELECT 1 FROM mo WHERE mo.letter_id = p.letter_id AND mo.department_id = p.department_id))::int AS sign '
        '      FROM p) '
        'SELECT s.letter_id, s.department_id, s.sign FROM s WHERE s.sign <> 0',
        moved_new, moved_old, TG_TABLE_NAME, rdep);

    EXECUTE dashboard_department_deltas_sql(kind, format(
        'SELECT s.department_id, l.created_at, l.updated_at, l.status, s.sign FROM (%s) s '
        'JOIN %I l ON l.id = s.letter_id WHERE l.deleted_at IS NULL', pairs, ltab));
    RETURN NULL;
END
$$;

-- ---- recomputing everything ----

CREATE OR REPLACE FUNCTION dashboard_rebuild_summaries() RETURNS void
    LANGUAGE sql AS $$
    DELETE FROM letter_summary;
    DELETE FROM department_letter_summary;
    DELETE FROM institution_letter_summary;

    INSERT INTO letter_summary (summary_date, letter_type, total_count)
    SELECT letter_summary_day(created_at), 'incoming', count(*) FROM letters_incoming WHERE deleted_at IS NULL GROUP BY 1
    UNION ALL
    SELECT letter_summary_day(created_at), 'outgoing', count(*) FROM letters_outgoing WHERE deleted_at IS NULL GROUP BY 1;

    INSERT INTO institution_letter_summary (institution_id, summary_date, incoming_sent, outgoing_received, last_activity_at)
    SELECT inst, d, sum(i), sum(o), max(t)
    FROM (SELECT sender_institution_id AS inst, letter_summary_day(created_at) AS d, 1 AS i, 0 AS o, created_at AS t
          FROM letters_incoming WHERE deleted_at IS NULL AND sender_institution_id IS NOT NULL
          UNION ALL
          SELECT receiver_institution_id, letter_summary_day(created_at), 0, 1, created_at
          FROM letters_outgoing WHERE deleted_at IS NULL AND receiver_institution_id IS NOT NULL) x
    GROUP BY 1, 2;

    INSERT INTO department_letter_summary (department_id, summary_date, incoming_count, outgoing_count, pending_outgoing,
                                           responded_count, response_seconds, completed_count)
    SELECT dep, d, sum(inc), sum(outg), sum(pend), sum(resp), sum(secs), sum(comp)
    FROM (SELECT r.dep, letter_summary_day(l.created_at) AS d, 1 AS inc, 0 AS outg, 0 AS pend, 0 AS resp,
                 0::numeric AS secs, 0 AS comp
          FROM (SELECT DISTINCT letter_id, recipient_department_id AS dep FROM letter_incoming_recipients
                WHERE recipient_department_id IS NOT NULL) r
          JOIN letters_incoming l ON l.id = r.letter_id AND l.deleted_at IS NULL
          UNION ALL
          SELECT r.dep, letter_summary_day(l.created_at), 0, 1, (l.status = 'pending_approval')::int,
                 (l.status IN ('approved', 'sent', 'archived'))::int,
                 CASE WHEN l.status IN ('approved', 'sent', 'archived')
                      THEN EXTRACT(EPOCH FROM (l.updated_at - l.created_at)) ELSE 0 END,
                 (l.status IN ('sent', 'archived'))::int
          FROM (SELECT DISTINCT letter_id, department_id AS dep FROM letter_outgoing_recipients
                WHERE department_id IS NOT NULL) r
          JOIN letters_outgoing l ON l.id = r.letter_id AND l.deleted_at IS NULL) x
    GROUP BY 1, 2;
$$;

CREATE OR REPLACE FUNCTION dashboard_tables_truncated() RETURNS trigger
    LANGUAGE plpgsql AS $$
BEGIN
    PERFORM dashboard_rebuild_summaries();
    RETURN NULL;
END
$$;

-- ---- the triggers ----

CREATE OR REPLACE TRIGGER letters_incoming_summary_insert AFTER INSERT ON letters_incoming
    REFERENCING NEW TABLE AS new_rows FOR EACH STATEMENT
    EXECUTE FUNCTION dashboard_letters_changed('incoming', 'sender_institution_id', 'letter_incoming_recipients', 'recipient_department_id');
CREATE OR REPLACE TRIGGER letters_incoming_summary_update AFTER UPDATE ON letters_incoming
    REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows FOR EACH STATEMENT
    EXECUTE FUNCTION dashboard_letters_changed('incoming', 'sender_institution_id', 'letter_incoming_recipients', 'recipient_department_id');
CREATE OR REPLACE TRIGGER letters_incoming_summary_delete AFTER DELETE ON letters_incoming
    REFERENCING OLD TABLE AS old_rows FOR EACH STATEMENT
    EXECUTE FUNCTION dashboard_letters_changed('incoming', 'sender_institution_id', 'letter_incoming_recipients', 'recipient_department_id');

CREATE OR REPLACE TRIGGER letters_outgoing_summary_insert AFTER INSERT ON letters_outgoing
    REFERENCING NEW TABLE AS new_rows FOR EACH STATEMENT
    EXECUTE FUNCTION dashboard_letters_changed('outgoing', 'receiver_institution_id', 'letter_outgoing_recipients', 'department_id');
CREATE OR REPLACE TRIGGER letters_outgoing_summary_update AFTER UPDATE ON letters_outgoing
    REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows FOR EACH STATEMENT
    EXECUTE FUNCTION dashboard_letters_changed('outgoing', 'receiver_institution_id', 'letter_outgoing_recipients', 'department_id');
CREATE OR REPLACE TRIGGER letters_outgoing_summary_delete AFTER DELETE ON letters_outgoing
    REFERENCING OLD TABLE AS old_rows FOR EACH STATEMENT
    EXECUTE FUNCTION dashboard_letters_changed('outgoing', 'receiver_institution_id', 'letter_outgoing_recipients', 'department_id');

CREATE OR REPLACE TRIGGER letter_incoming_recipients_summary_insert AFTER INSERT ON letter_incoming_recipients
    REFERENCING NEW TABLE AS new_rows FOR EACH STATEMENT
    EXECUTE FUNCTION dashboard_recipients_changed('incoming', 'letters_incoming', 'recipient_department_id');
CREATE OR REPLACE TRIGGER letter_incoming_recipients_summary_update AFTER UPDATE ON letter_incoming_recipients
    REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows FOR EACH STATEMENT
    EXECUTE FUNCTION dashboard_recipients_changed('incoming', 'letters_incoming', 'recipient_department_id');
CREATE OR REPLACE TRIGGER letter_incoming_recipients_summary_delete AFTER DELETE ON letter_incoming_recipients
    REFERENCING OLD TABLE AS old_rows FOR EACH STATEMENT
    EXECUTE FUNCTION dashboard_recipients_changed('incoming', 'letters_incoming', 'recipient_department_id');

CREATE OR REPLACE TRIGGER letter_outgoing_recipients_summary_insert AFTER INSERT ON letter_outgoing_recipients
    REFERENCING NEW TABLE AS new_rows FOR EACH STATEMENT
    EXECUTE FUNCTION dashboard_recipients_changed('outgoing', 'letters_outgoing', 'department_id');
CREATE OR REPLACE TRIGGER letter_outgoing_recipients_summary_update AFTER UPDATE ON letter_outgoing_recipients
    REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows FOR EACH STATEMENT
    EXECUTE FUNCTION dashboard_recipients_changed('outgoing', 'letters_outgoing', 'department_id');
CREATE OR REPLACE TRIGGER letter_outgoing_recipients_summary_delete AFTER DELETE ON letter_outgoing_recipients
    REFERENCING OLD TABLE AS old_rows FOR EACH STATEMENT
    EXECUTE FUNCTION dashboard_recipients_changed('outgoing', 'letters_outgoing', 'department_id');

CREATE OR REPLACE TRIGGER letters_incoming_summary_truncate AFTER TRUNCATE ON letters_incoming
    FOR EACH STATEMENT EXECUTE FUNCTION dashboard_tables_truncated();
CREATE OR REPLACE TRIGGER letters_outgoing_summary_truncate AFTER TRUNCATE ON letters_outgoing
    FOR EACH STATEMENT EXECUTE FUNCTION dashboard_tables_truncated();
CREATE OR REPLACE TRIGGER letter_incoming_recipients_summary_truncate AFTER TRUNCATE ON letter_incoming_recipients
    FOR EACH STATEMENT EXECUTE FUNCTION dashboard_tables_truncated();
CREATE OR REPLACE TRIGGER letter_outgoing_recipients_summary_truncate AFTER TRUNCATE ON letter_outgoing_recipients
    FOR EACH STATEMENT EXECUTE FUNCTION dashboard_tables_truncated();

DO $$ BEGIN PERFORM dashboard_rebuild_summaries(); END $$;
