/*
 * Builds the HTTP engine. Init adds the global middleware, then addAppRoutes registers each
 * handler's routes under /api/v1. Every handler and the auth middleware are optional: a group is
 * registered only when its handler is set, and every group that needs login is skipped when there
 * is no auth middleware. Inside those groups, administration writes get an extra step that
 * requires a named permission before the operation runs.
 */
#include "router/router.hpp"

#include "handler/health_handler.hpp"
#include "middleware/global.hpp"

namespace router {

namespace {

// Wraps a handler operation as a step of the chain.
template <class H>
http::HandlerFunc Op(std::shared_ptr<H> h, void (H::*fn)(http::Ctx&)) {
  // The lambda shares ownership of the handler, keeping it alive as long as the step exists; fn is
  // the member pointer called on it for each request.
  return [h = std::move(h), fn](http::Ctx& c) { ((*h).*fn)(c); };
}

}  // namespace

// Returns a new engine on each call; the Router only reads its handler pointers here.
std::unique_ptr<http::Engine> Router::Init() const {
  auto engine = std::make_unique<http::Engine>();
  // The six global steps are added in a fixed order; reordering these calls changes the order in
  // which the engine receives them.
  engine->UseGlobal(middleware::JsonAPI);
  engine->UseGlobal(middleware::CorrelationID);
  engine->UseGlobal(middleware::Recover);
  engine->UseGlobal(middleware::HTTPStatLogger);
  engine->UseGlobal(middleware::PopulateContext);
  engine->UseGlobal(middleware::CORS);
  addAppRoutes(*engine);
  return engine;
}

void Router::addAppRoutes(http::Engine& engine) const {
  // The health check sits outside /api/v1 and takes no auth step, so it is registered even when no
  // auth middleware is configured.
  if (healthHandler) engine.HandleInline("GET", "/health", Op(healthHandler, &HealthHandler::HealthCheck));
  // Every application route below nests its prefix onto /api/v1.
  http::RouterGroup api = engine.Group("/api/v1");
  // auth is null when no auth middleware is set. Every "&& auth" test below then skips its group,
  // leaving only health, /auth and the OnlyOffice callback.
  http::HandlerFunc auth = authMiddleware ? authMiddleware->RequireAuth() : nullptr;
  // Writes of the administration routes need a permission of their own.
  auto admin = [this](const char* code, http::HandlerFunc op) {
    // Builds a two-step chain: the permission check for code, then the operation. It dereferences
    // authMiddleware, so it may be called only where auth is non-null, which each caller's "&&
    // auth" test ensures.
    return http::HandlersChain{authMiddleware->RequirePermissions({code}), std::move(op)};
  };

  if (authHandler) {
    // The /auth group adds no auth step, so login, refresh and this GetProfile have no token check
    // at the router level.
    http::RouterGroup g = api.Group("/auth");
    g.POST("/login", Op(authHandler, &AuthHandler::Login));
    g.POST("/refresh", Op(authHandler, &AuthHandler::RefreshToken));
    g.GET("/profile", Op(authHandler, &AuthHandler::GetProfile));
  }

  // Registered when either handler exists. Each route below then checks its own handler, so
  // /profile/avatar can exist without the user routes.
  if ((fileHandler || userHandler) && auth) {
    // The group is built with auth, which covers every route added to it, including the chains
    // built by admin.
    http::RouterGroup g = api.Group("/users", {auth});
    // Only creation needs users_manage; listing, profile, password, titles and mention routes rely
    // on the group's auth alone.
    if (userHandler) g.HandleChain("POST", "", admin("users_manage", Op(userHandler, &UserHandler::CreateUser)));
    if (userHandler) g.GET("", Op(userHandler, &UserHandler::ListUsers));
    if (userHandler) g.GET("/profile", Op(userHandler, &UserHandler::GetProfile));
    if (userHandler) g.GET("/:id/profile", Op(userHandler, &UserHandler::GetUserProfile));
    if (userHandler) g.PUT("/profile", Op(userHandler, &UserHandler::UpdateProfile));
    if (userHandler) g.PUT("/:id/password", Op(userHandler, &UserHandler::ChangePassword));
    if (userHandler) g.GET("/titles", Op(userHandler, &UserHandler::ListTitles));
    if (userHandler) g.GET("/mention", Op(userHandler, &UserHandler::GetActiveUsersForMention));
    if (fileHandler) g.POST("/profile/avatar", Op(fileHandler, &FileHandler::UploadProfileAvatar));
  }

  if (fileHandler && auth) {
    // /files holds only the document upload; the avatar upload lives under /users.
    http::RouterGroup g = api.Group("/files", {auth});
    g.POST("/documents", Op(fileHandler, &FileHandler::UploadDocument));
  }

  // Reads under /rbac need only login; every POST, PUT and DELETE here requires rbac_manage.
  if (rbacHandler && auth) {
    http::RouterGroup g = api.Group("/rbac", {auth});
    g.GET("/permissions", Op(rbacHandler, &RBACHandler::ListPermissions));
    g.HandleChain("POST", "/permissions", admin("rbac_manage", Op(rbacHandler, &RBACHandler::CreatePermission)));
    g.HandleChain("PUT", "/permissions/:id", admin("rbac_manage", Op(rbacHandler, &RBACHandler::UpdatePermission)));
    g.HandleChain("DELETE", "/permissions/:id", admin("rbac_manage", Op(rbacHandler, &RBACHandler::DeletePermission)));
    g.GET("/roles", Op(rbacHandler, &RBACHandler::ListRoles));
    g.HandleChain("POST", "/roles", admin("rbac_manage", Op(rbacHandler, &RBACHandler::CreateRole)));
    g.HandleChain("PUT", "/roles/:id", admin("rbac_manage", Op(rbacHandler, &RBACHandler::UpdateRole)));
    g.HandleChain("DELETE", "/roles/:id", admin("rbac_manage", Op(rbacHandler, &RBACHandler::DeleteRole)));
  }

  // A second group for the same handler, under /roles. Its create-or-update also requires
  // rbac_manage, while the grouped permission list and role detail need only login.
  if (rbacHandler && auth) {
    http::RouterGroup g = api.Group("/roles", {auth});
    g.HandleChain("POST", "", admin("rbac_manage", Op(rbacHandler, &RBACHandler::CreateOrUpdateRole)));
    // /permissions and /:id sit at the same depth under /roles; the literal path is registered
    // before the parameter one.
    g.GET("/permissions", Op(rbacHandler, &RBACHandler::GetPermissionsGrouped));
    g.GET("/:id", Op(rbacHandler, &RBACHandler::GetRoleDetail));
  }

  // Every master-data write requires master_manage; every list and detail read, including the
  // organizational charts, needs only login.
  if (masterHandler && auth) {
    http::RouterGroup g = api.Group("/master", {auth});
    g.GET("/labels", Op(masterHandler, &MasterHandler::ListLabels));
    g.HandleChain("POST", "/labels", admin("master_manage", Op(masterHandler, &MasterHandler::CreateLabel)));
    g.HandleChain("PUT", "/labels/:id", admin("master_manage", Op(masterHandler, &MasterHandler::UpdateLabel)));
    g.HandleChain("DELETE", "/labels/:id", admin("master_manage", Op(masterHandler, &MasterHandler::DeleteLabel)));
    g.GET("/priorities", Op(masterHandler, &MasterHandler::ListPriorities));
    g.HandleChain("POST", "/priorities", admin("master_manage", Op(masterHandler, &MasterHandler::CreatePriority)));
    g.HandleChain("PUT", "/priorities/:id", admin("master_manage", Op(masterHandler, &MasterHandler::UpdatePriority)));
    g.HandleChain("DELETE", "/priorities/:id", admin("master_manage", Op(masterHandler, &MasterHandler::DeletePriority)));
    g.GET("/institutions", Op(masterHandler, &MasterHandler::ListInstitutions));
    g.HandleChain("POST", "/institutions", admin("master_manage", Op(masterHandler, &MasterHandler::CreateInstitution)));
    g.HandleChain("PUT", "/institutions/:id", admin("master_manage", Op(masterHandler, &MasterHandler::UpdateInstitution)));
    g.HandleChain("DELETE", "/institutions/:id", admin("master_manage", Op(masterHandler, &MasterHandler::DeleteInstitution)));
    g.GET("/disposition-actions", Op(masterHandler, &MasterHandler::ListDispositionActions));
    g.HandleChain("POST", "/disposition-actions", admin("master_manage", Op(masterHandler, &MasterHandler::CreateDispositionAction)));
    g.HandleChain("PUT", "/disposition-actions/:id", admin("master_manage", Op(masterHandler, &MasterHandler::UpdateDispositionAction)));
    g.HandleChain("DELETE", "/disposition-actions/:id", admin("master_manage", Op(masterHandler, &MasterHandler::DeleteDispositionAction)));
    g.HandleChain("POST", "/departments", admin("master_manage", Op(masterHandler, &MasterHandler::CreateDepartment)));
    g.GET("/departments", Op(masterHandler, &MasterHandler::ListDepartments));
    // /departments/chart sits at the same depth as /departments/:id and is registered before it.
    g.GET("/departments/chart", Op(masterHandler, &MasterHandler::GetOrganizationalChart));
    g.GET("/departments/:id", Op(masterHandler, &MasterHandler::GetDepartment));
    g.GET("/departments/:id/chart", Op(masterHandler, &MasterHandler::GetOrganizationalChartByID));
    g.HandleChain("PUT", "/departments/:id", admin("master_manage", Op(masterHandler, &MasterHandler::UpdateDepartment)));
    g.HandleChain("DELETE", "/departments/:id", admin("master_manage", Op(masterHandler, &MasterHandler::DeleteDepartment)));
  }

  // Letter routes add no permission step at the router level. Both letter handlers share this
  // group, and each route is added only when its own handler exists.
  if ((letterHandler || letterOutgoingHandler) && auth) {
    http::RouterGroup g = api.Group("/letters", {auth});
    if (letterHandler) g.GET("/unread-counts", Op(letterHandler, &LetterHandler::GetLetterUnreadCounts));
    if (letterHandler) g.GET("/incoming", Op(letterHandler, &LetterHandler::ListIncomingLetters));
    if (letterHandler) g.POST("/incoming", Op(letterHandler, &LetterHandler::CreateIncomingLetter));
    // The literal cta segment is registered before /incoming/:id, with the letter id as its last
    // segment.
    if (letterHandler) g.GET("/incoming/cta/:letter_id", Op(letterHandler, &LetterHandler::GetLetterCTA));
    if (letterHandler) g.GET("/incoming/:id", Op(letterHandler, &LetterHandler::GetIncomingLetter));
    if (letterHandler) g.PUT("/incoming/:id", Op(letterHandler, &LetterHandler::UpdateIncomingLetter));
    if (letterHandler) g.PUT("/incoming/:id/read", Op(letterHandler, &LetterHandler::MarkIncomingLetterAsRead));
    if (letterHandler) g.DELETE("/incoming/:id", Op(letterHandler, &LetterHandler::DeleteIncomingLetter));
    if (letterHandler) g.POST("/incoming/archive", Op(letterHandler, &LetterHandler::BulkArchiveIncomingLetters));
    if (letterOutgoingHandler) g.POST("/outgoing", Op(letterOutgoingHandler, &LetterOutgoingHandler::CreateOutgoingLetter));
    if (letterOutgoingHandler) g.GET("/outgoing/:id", Op(letterOutgoingHandler, &LetterOutgoingHandler::GetOutgoingLetter));
    if (letterOutgoingHandler) g.GET("/outgoing", Op(letterOutgoingHandler, &LetterOutgoingHandler::ListOutgoingLetters));
    if (letterOutgoingHandler) g.PUT("/outgoing/:id", Op(letterOutgoingHandler, &LetterOutgoingHandler::UpdateOutgoingLetter));
    // The read marker for outgoing letters is served by letterHandler, not letterOutgoingHandler,
    // so it exists only when letterHandler is set.
    if (letterHandler) g.PUT("/outgoing/:id/read", Op(letterHandler, &LetterHandler::MarkOutgoingLetterAsRead));
    if (letterOutgoingHandler) g.DELETE("/outgoing/:id", Op(letterOutgoingHandler, &LetterOutgoingHandler::DeleteOutgoingLetter));
    if (letterOutgoingHandler) g.POST("/outgoing/:id/submit", Op(letterOutgoingHandler, &LetterOutgoingHandler::SubmitForApproval));
    // Submit, approve, reject, send and archive are separate POST actions under the letter id.
    // None has a permission step here, so which users may approve is not decided by the router.
    if (letterOutgoingHandler) g.POST("/outgoing/:id/approve", Op(letterOutgoingHandler, &LetterOutgoingHandler::ApproveOutgoingLetter));
    if (letterOutgoingHandler) g.POST("/outgoing/:id/reject", Op(letterOutgoingHandler, &LetterOutgoingHandler::RejectOutgoingLetter));
    if (letterOutgoingHandler) g.POST("/outgoing/:id/send", Op(letterOutgoingHandler, &LetterOutgoingHandler::SendOutgoingLetter));
    if (letterOutgoingHandler) g.POST("/outgoing/:id/archive", Op(letterOutgoingHandler, &LetterOutgoingHandler::ArchiveOutgoingLetter));
    if (letterOutgoingHandler) g.POST("/outgoing/archive", Op(letterOutgoingHandler, &LetterOutgoingHandler::BulkArchiveOutgoingLetters));
    if (letterOutgoingHandler) g.GET("/outgoing/:id/cta", Op(letterOutgoingHandler, &LetterOutgoingHandler::GetLetterApprovalInfo));
    if (letterOutgoingHandler) g.GET("/outgoing/:id/approvals", Op(letterOutgoingHandler, &LetterOutgoingHandler::GetLetterApprovals));
    if (letterOutgoingHandler) g.POST("/outgoing/:id/recipients", Op(letterOutgoingHandler, &LetterOutgoingHandler::AddRecipients));
    if (letterOutgoingHandler) g.PUT("/outgoing/:id/recipients/:recipient_id", Op(letterOutgoingHandler, &LetterOutgoingHandler::UpdateRecipient));
    if (letterOutgoingHandler) g.DELETE("/outgoing/:id/recipients/:recipient_id", Op(letterOutgoingHandler, &LetterOutgoingHandler::RemoveRecipient));
    if (letterOutgoingHandler) g.POST("/outgoing/:id/attachments", Op(letterOutgoingHandler, &LetterOutgoingHandler::AddAttachments));
    if (letterOutgoingHandler) g.DELETE("/outgoing/:id/attachments/:attachment_id", Op(letterOutgoingHandler, &LetterOutgoingHandler::RemoveAttachment));
    if (letterOutgoingHandler) g.POST("/outgoing/:id/discussions", Op(letterOutgoingHandler, &LetterOutgoingHandler::CreateDiscussion));
    // Outgoing discussions are edited and deleted by discussion id alone, while creating one takes
    // the letter id. Incoming discussions are edited under both the letter id and the discussion
    // id.
    if (letterOutgoingHandler) g.PUT("/outgoing/discussions/:discussion_id", Op(letterOutgoingHandler, &LetterOutgoingHandler::UpdateDiscussion));
    if (letterOutgoingHandler) g.DELETE("/outgoing/discussions/:discussion_id", Op(letterOutgoingHandler, &LetterOutgoingHandler::DeleteDiscussion));
    if (letterOutgoingHandler) g.GET("/outgoing/:id/approval-discussions", Op(letterOutgoingHandler, &LetterOutgoingHandler::GetApprovalDiscussions));
    if (letterOutgoingHandler) g.GET("/outgoing/:id/timeline", Op(letterOutgoingHandler, &LetterOutgoingHandler::GetApprovalTimeline));
    // Disposition and discussion routes for incoming letters take :letter_id as their key.
    if (letterHandler) g.POST("/dispositions/:letter_id", Op(letterHandler, &LetterHandler::CreateDispositions));
    if (letterHandler) g.GET("/dispositions/:letter_id", Op(letterHandler, &LetterHandler::GetEnhancedDispositionsByLetter));
    if (letterHandler) g.GET("/dispositions/:letter_id/department/status", Op(letterHandler, &LetterHandler::GetDepartmentDispositionStatus));
    if (letterHandler) g.PUT("/dispositions/:letter_id/status", Op(letterHandler, &LetterHandler::UpdateDispositionStatus));
    if (letterHandler) g.POST("/discussions/:letter_id", Op(letterHandler, &LetterHandler::CreateDiscussion));
    if (letterHandler) g.PUT("/discussions/:letter_id/:discussion_id", Op(letterHandler, &LetterHandler::UpdateDiscussion));
  }

  // Creation, bulk upsert, update and the active toggle require disposition_routes_manage; the
  // three listings and the detail need only login.
  if (dispRouteHandler && auth) {
    http::RouterGroup g = api.Group("/disposition-routes", {auth});
    g.HandleChain("POST", "", admin("disposition_routes_manage", Op(dispRouteHandler, &DispositionRouteHandler::Create)));
    // PUT /bulk and PUT /:id sit at the same depth, and /bulk is registered first.
    g.HandleChain("PUT", "/bulk", admin("disposition_routes_manage", Op(dispRouteHandler, &DispositionRouteHandler::BulkCreateOrUpdate)));
    g.GET("", Op(dispRouteHandler, &DispositionRouteHandler::ListAll));
    g.GET("/grouped", Op(dispRouteHandler, &DispositionRouteHandler::ListGrouped));
    g.GET("/department", Op(dispRouteHandler, &DispositionRouteHandler::ListByFromDept));
    g.GET("/:id", Op(dispRouteHandler, &DispositionRouteHandler::Get));
    g.HandleChain("PUT", "/:id", admin("disposition_routes_manage", Op(dispRouteHandler, &DispositionRouteHandler::Update)));
    g.HandleChain("PUT", "/:id/active", admin("disposition_routes_manage", Op(dispRouteHandler, &DispositionRouteHandler::SetActive)));
  }

  // Every approval-flow write, including activate, deactivate and clone, requires
  // approval_flows_manage; the reads need only login.
  if (adminApprovalFlowHandler && auth) {
    http::RouterGroup g = api.Group("/setting", {auth});
    g.HandleChain("POST", "/approval-flows", admin("approval_flows_manage", Op(adminApprovalFlowHandler, &AdminApprovalFlowHandler::CreateApprovalFlow)));
    g.GET("/approval-flows", Op(adminApprovalFlowHandler, &AdminApprovalFlowHandler::ListApprovalFlows));
    g.GET("/approval-flows/:id", Op(adminApprovalFlowHandler, &AdminApprovalFlowHandler::GetApprovalFlow));
    g.GET("/approval-flows/department/:department_id", Op(adminApprovalFlowHandler, &AdminApprovalFlowHandler::GetApprovalFlowByDepartment));
    g.HandleChain("PUT", "/approval-flows/:id", admin("approval_flows_manage", Op(adminApprovalFlowHandler, &AdminApprovalFlowHandler::UpdateApprovalFlow)));
    g.HandleChain("DELETE", "/approval-flows/:id", admin("approval_flows_manage", Op(adminApprovalFlowHandler, &AdminApprovalFlowHandler::DeleteApprovalFlow)));
    g.HandleChain("POST", "/approval-flows/:id/activate", admin("approval_flows_manage", Op(adminApprovalFlowHandler, &AdminApprovalFlowHandler::ActivateApprovalFlow)));
    g.HandleChain("POST", "/approval-flows/:id/deactivate", admin("approval_flows_manage", Op(adminApprovalFlowHandler, &AdminApprovalFlowHandler::DeactivateApprovalFlow)));
    g.HandleChain("POST", "/approval-flows/:id/clone", admin("approval_flows_manage", Op(adminApprovalFlowHandler, &AdminApprovalFlowHandler::CloneApprovalFlow)));
  }

  if (onlyOfficeHandler) {
    http::RouterGroup g = api.Group("/onlyoffice");
    // The callback is registered outside the nested group, without the auth step, so it exists
    // even when no auth middleware is configured.
    g.POST("/callback/:key", Op(onlyOfficeHandler, &OnlyOfficeHandler::ProcessCallback));
    if (auth) {
    // A nested group with an empty prefix keeps the /onlyoffice paths and adds the auth step to
    // the remaining routes only.
    http::RouterGroup authed = g.Group("", {auth});
    authed.POST("/config", Op(onlyOfficeHandler, &OnlyOfficeHandler::GetEditorConfig));
    authed.GET("/settings", Op(onlyOfficeHandler, &OnlyOfficeHandler::GetOnlyOfficeConfig));
    authed.POST("/lock/:id", Op(onlyOfficeHandler, &OnlyOfficeHandler::LockDocument));
    authed.POST("/unlock/:id", Op(onlyOfficeHandler, &OnlyOfficeHandler::UnlockDocument));
    authed.GET("/session/:key", Op(onlyOfficeHandler, &OnlyOfficeHandler::GetDocumentSession));
    }
  }

  // Every analytics read needs only the group's auth.
  if (analyticsHandler && auth) {
    http::RouterGroup g = api.Group("/analytics", {auth});
    g.GET("/dashboard", Op(analyticsHandler, &AnalyticsHandler::GetDashboard));
    g.GET("/volume", Op(analyticsHandler, &AnalyticsHandler::GetLetterVolume));
    g.GET("/status-distribution", Op(analyticsHandler, &AnalyticsHandler::GetStatusDistribution));
    g.GET("/priority-distribution", Op(analyticsHandler, &AnalyticsHandler::GetPriorityDistribution));
    g.GET("/department-stats", Op(analyticsHandler, &AnalyticsHandler::GetDepartmentStats));
    g.GET("/monthly-trend", Op(analyticsHandler, &AnalyticsHandler::GetMonthlyTrend));
    g.GET("/approval-metrics", Op(analyticsHandler, &AnalyticsHandler::GetApprovalMetrics));
  }

  if (notificationHandler && auth) {
    http::RouterGroup g = api.Group("/notifications", {auth});
    // The /me routes need only the group's auth.
    g.POST("/me/trigger", Op(notificationHandler, &NotificationHandler::TriggerNotificationForCurrentUser));
    g.GET("/me/subscriber", Op(notificationHandler, &NotificationHandler::GetCurrentUserSubscriber));
    g.PUT("/me/channel", Op(notificationHandler, &NotificationHandler::UpdateCurrentUserSubscriberChannel));
    // A nested group with an empty prefix adds a notification.admin permission step after the
    // group's auth. The requirement applies to every route below rather than route by route
    // through admin.
    http::RouterGroup admin_only = g.Group("", {authMiddleware->RequirePermissions({"notification.admin"})});
    admin_only.POST("/trigger", Op(notificationHandler, &NotificationHandler::TriggerNotification));
    admin_only.POST("/bulk-trigger", Op(notificationHandler, &NotificationHandler::BulkTriggerNotification));
    admin_only.GET("/subscribers/:userId", Op(notificationHandler, &NotificationHandler::GetSubscriber));
    admin_only.PUT("/subscribers/channel", Op(notificationHandler, &NotificationHandler::UpdateSubscriberChannel));
  }
}

}  // namespace router
