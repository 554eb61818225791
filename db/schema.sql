-- Schema of the correspondence server, applied once to an empty database with psql
-- (psql -v ON_ERROR_STOP=1 -f db/schema.sql). Each area keeps its tables in db/schema.d/.
CREATE EXTENSION IF NOT EXISTS ltree;

\ir schema.d/10_settings.sql
\ir schema.d/20_departments.sql
\ir schema.d/30_rbac.sql
\ir schema.d/40_users.sql
\ir schema.d/50_reference.sql
\ir schema.d/55_approval_flows.sql
\ir schema.d/60_incoming.sql
\ir schema.d/65_disposition_routes.sql
\ir schema.d/66_dispositions.sql
\ir schema.d/70_outgoing.sql
\ir schema.d/75_discussions.sql
\ir schema.d/90_documents.sql
\ir schema.d/95_dashboard_summaries.sql
