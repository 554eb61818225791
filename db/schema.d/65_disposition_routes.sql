-- Disposition routes: a route says that one department may pass incoming letters on to another.
-- The department ids are stored without a look-up (no foreign keys), and nothing makes the pair
-- unique: the create operations keep one route per pair themselves. Routes are never deleted,
-- only switched off. allowed_actions holds the administrator's JSON object as given, or the JSON
-- literal null.
CREATE TABLE IF NOT EXISTS disposition_routes (
    id                 uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    from_department_id uuid NOT NULL,
    to_department_id   uuid NOT NULL,
    is_active          boolean NOT NULL DEFAULT true,
    allowed_actions    jsonb,
    created_at         timestamptz NOT NULL DEFAULT now(),
    updated_at         timestamptz NOT NULL DEFAULT now()
);

CREATE INDEX IF NOT EXISTS disposition_routes_from_to_idx
    ON disposition_routes (from_department_id, to_department_id);
