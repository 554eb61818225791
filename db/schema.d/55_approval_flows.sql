-- Approval flows of departments and their steps. No foreign keys: deleting a flow leaves its
-- steps (and every letter's approval_flow_id) in place, and departments, roles and users may be
-- deleted while a flow or a step still names them.

CREATE TABLE IF NOT EXISTS approval_flows (
    id            uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    department_id uuid NOT NULL,
    name          text NOT NULL,
    description   text,
    is_active     boolean NOT NULL DEFAULT true,
    created_at    timestamptz NOT NULL DEFAULT now(),
    updated_at    timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS approval_flows_department_id_idx ON approval_flows (department_id, is_active);
CREATE INDEX IF NOT EXISTS approval_flows_created_at_idx ON approval_flows (created_at);

-- Step numbers carry no range or uniqueness rule: several steps of one step_order are approvers
-- of the same step, and parallel_group only orders them.
CREATE TABLE IF NOT EXISTS approval_flow_steps (
    id               uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    flow_id          uuid NOT NULL,
    step_order       integer NOT NULL,
    parallel_group   integer NOT NULL DEFAULT 1,
    approver_role_id uuid,
    approver_user_id uuid,
    required         boolean NOT NULL DEFAULT true,
    created_at       timestamptz NOT NULL DEFAULT now(),
    updated_at       timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS approval_flow_steps_flow_id_idx ON approval_flow_steps (flow_id, step_order, parallel_group);
