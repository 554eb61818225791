/*
 * Declares one abstract interface per area of the API, plus the router that binds them to an HTTP
 * engine. Every handler method takes the request context by reference and returns nothing, so its
 * answer goes out through that context. The guard interface differs: it returns chain steps that
 * are placed ahead of handlers. Router is a plain aggregate of shared pointers to implementations,
 * filled in before Init is called. Init hands back an engine the caller owns, and addAppRoutes
 * registers onto an engine that already exists.
 */
#pragma once
// The route table: the handler interfaces it serves and the router that registers them.
#include <memory>
#include <string>
#include <vector>

#include "platform/http/router.hpp"

namespace router {

// The authentication and permission guards, each returning a step of the chain.
class AuthMiddleware {
 public:
  // Virtual, as in every interface here, so destroying an implementation through an interface
  // pointer runs the implementation's own destructor.
  virtual ~AuthMiddleware() = default;
  // Builds a chain step rather than checking a request itself; the step is what gets placed ahead
  // of a route's handler.
  virtual http::HandlerFunc RequireAuth() = 0;
  // The codes are taken by value, so the implementation owns its own copy and may keep it in the
  // returned step after the caller's vector is gone.
  virtual http::HandlerFunc RequirePermissions(std::vector<std::string> codes) = 0;
};

class HealthHandler {
 public:
  virtual ~HealthHandler() = default;
  // The only method on this interface; it receives nothing beyond the request context.
  virtual void HealthCheck(http::Ctx& c) = 0;
};

class AuthHandler {
 public:
  virtual ~AuthHandler() = default;
  virtual void Login(http::Ctx& c) = 0;
  virtual void RefreshToken(http::Ctx& c) = 0;
  // UserHandler declares a GetProfile with the same signature. The two are unrelated methods of
  // separate interfaces, so which one answers a given path is decided only where the routes are
  // registered.
  virtual void GetProfile(http::Ctx& c) = 0;
};

class UserHandler {
 public:
  virtual ~UserHandler() = default;
  virtual void CreateUser(http::Ctx& c) = 0;
  virtual void ListUsers(http::Ctx& c) = 0;
  virtual void GetProfile(http::Ctx& c) = 0;
  virtual void GetUserProfile(http::Ctx& c) = 0;
  virtual void UpdateProfile(http::Ctx& c) = 0;
  virtual void ChangePassword(http::Ctx& c) = 0;
  virtual void ListTitles(http::Ctx& c) = 0;
  virtual void GetActiveUsersForMention(http::Ctx& c) = 0;
};

class FileHandler {
 public:
  virtual ~FileHandler() = default;
  virtual void UploadProfileAvatar(http::Ctx& c) = 0;
  virtual void UploadDocument(http::Ctx& c) = 0;
};

class RBACHandler {
 public:
  virtual ~RBACHandler() = default;
  virtual void ListPermissions(http::Ctx& c) = 0;
  virtual void CreatePermission(http::Ctx& c) = 0;
  virtual void UpdatePermission(http::Ctx& c) = 0;
  virtual void DeletePermission(http::Ctx& c) = 0;
  virtual void ListRoles(http::Ctx& c) = 0;
  virtual void CreateRole(http::Ctx& c) = 0;
  virtual void UpdateRole(http::Ctx& c) = 0;
  virtual void DeleteRole(http::Ctx& c) = 0;
  virtual void CreateOrUpdateRole(http::Ctx& c) = 0;
  virtual void GetPermissionsGrouped(http::Ctx& c) = 0;
  virtual void GetRoleDetail(http::Ctx& c) = 0;
};

// One interface covers several lookup tables, each with list, create, update and delete, and
// departments add chart and single-item reads; an implementation must supply all twenty-three
// methods.
class MasterHandler {
 public:
  virtual ~MasterHandler() = default;
  virtual void ListLabels(http::Ctx& c) = 0;
  virtual void CreateLabel(http::Ctx& c) = 0;
  virtual void UpdateLabel(http::Ctx& c) = 0;
  virtual void DeleteLabel(http::Ctx& c) = 0;
  virtual void ListPriorities(http::Ctx& c) = 0;
  virtual void CreatePriority(http::Ctx& c) = 0;
  virtual void UpdatePriority(http::Ctx& c) = 0;
  virtual void DeletePriority(http::Ctx& c) = 0;
  virtual void ListInstitutions(http::Ctx& c) = 0;
  virtual void CreateInstitution(http::Ctx& c) = 0;
  virtual void UpdateInstitution(http::Ctx& c) = 0;
  virtual void DeleteInstitution(http::Ctx& c) = 0;
  virtual void ListDispositionActions(http::Ctx& c) = 0;
  virtual void CreateDispositionAction(http::Ctx& c) = 0;
  virtual void UpdateDispositionAction(http::Ctx& c) = 0;
  virtual void DeleteDispositionAction(http::Ctx& c) = 0;
  virtual void CreateDepartment(http::Ctx& c) = 0;
  virtual void ListDepartments(http::Ctx& c) = 0;
  virtual void GetOrganizationalChart(http::Ctx& c) = 0;
  virtual void GetDepartment(http::Ctx& c) = 0;
  virtual void GetOrganizationalChartByID(http::Ctx& c) = 0;
  virtual void UpdateDepartment(http::Ctx& c) = 0;
  virtual void DeleteDepartment(http::Ctx& c) = 0;
};

class LetterHandler {
 public:
  virtual ~LetterHandler() = default;
  virtual void GetLetterUnreadCounts(http::Ctx& c) = 0;
  virtual void ListIncomingLetters(http::Ctx& c) = 0;
  virtual void CreateIncomingLetter(http::Ctx& c) = 0;
  virtual void GetLetterCTA(http::Ctx& c) = 0;
  virtual void GetIncomingLetter(http::Ctx& c) = 0;
  virtual void UpdateIncomingLetter(http::Ctx& c) = 0;
  virtual void MarkIncomingLetterAsRead(http::Ctx& c) = 0;
  virtual void DeleteIncomingLetter(http::Ctx& c) = 0;
  virtual void BulkArchiveIncomingLetters(http::Ctx& c) = 0;
  // Marking an outgoing letter as read is declared here, on the incoming-letter interface, and not
  // on LetterOutgoingHandler.
  virtual void MarkOutgoingLetterAsRead(http::Ctx& c) = 0;
  virtual void CreateDispositions(http::Ctx& c) = 0;
  virtual void GetEnhancedDispositionsByLetter(http::Ctx& c) = 0;
  virtual void GetDepartmentDispositionStatus(http::Ctx& c) = 0;
  virtual void UpdateDispositionStatus(http::Ctx& c) = 0;
  // LetterOutgoingHandler declares discussion methods of the same names; the two sets are
  // separate, and only the outgoing one also has DeleteDiscussion.
  virtual void CreateDiscussion(http::Ctx& c) = 0;
  virtual void UpdateDiscussion(http::Ctx& c) = 0;
};

class LetterOutgoingHandler {
 public:
  virtual ~LetterOutgoingHandler() = default;
  virtual void CreateOutgoingLetter(http::Ctx& c) = 0;
  virtual void GetOutgoingLetter(http::Ctx& c) = 0;
  virtual void ListOutgoingLetters(http::Ctx& c) = 0;
  virtual void UpdateOutgoingLetter(http::Ctx& c) = 0;
  virtual void DeleteOutgoingLetter(http::Ctx& c) = 0;
  virtual void SubmitForApproval(http::Ctx& c) = 0;
  virtual void ApproveOutgoingLetter(http::Ctx& c) = 0;
  virtual void RejectOutgoingLetter(http::Ctx& c) = 0;
  virtual void SendOutgoingLetter(http::Ctx& c) = 0;
  virtual void ArchiveOutgoingLetter(http::Ctx& c) = 0;
  virtual void BulkArchiveOutgoingLetters(http::Ctx& c) = 0;
  virtual void GetLetterApprovalInfo(http::Ctx& c) = 0;
  virtual void GetLetterApprovals(http::Ctx& c) = 0;
  virtual void AddRecipients(http::Ctx& c) = 0;
  virtual void UpdateRecipient(http::Ctx& c) = 0;
  virtual void RemoveRecipient(http::Ctx& c) = 0;
  virtual void AddAttachments(http::Ctx& c) = 0;
  virtual void RemoveAttachment(http::Ctx& c) = 0;
  virtual void CreateDiscussion(http::Ctx& c) = 0;
  virtual void UpdateDiscussion(http::Ctx& c) = 0;
  virtual void DeleteDiscussion(http::Ctx& c) = 0;
  virtual void GetApprovalDiscussions(http::Ctx& c) = 0;
  virtual void GetApprovalTimeline(http::Ctx& c) = 0;
};

class DispositionRouteHandler {
 public:
  virtual ~DispositionRouteHandler() = default;
  virtual void Create(http::Ctx& c) = 0;
  virtual void BulkCreateOrUpdate(http::Ctx& c) = 0;
  virtual void ListAll(http::Ctx& c) = 0;
  virtual void ListGrouped(http::Ctx& c) = 0;
  virtual void ListByFromDept(http::Ctx& c) = 0;
  virtual void Get(http::Ctx& c) = 0;
  virtual void Update(http::Ctx& c) = 0;
  virtual void SetActive(http::Ctx& c) = 0;
};

class AdminApprovalFlowHandler {
 public:
  virtual ~AdminApprovalFlowHandler() = default;
  virtual void CreateApprovalFlow(http::Ctx& c) = 0;
  virtual void ListApprovalFlows(http::Ctx& c) = 0;
  virtual void GetApprovalFlow(http::Ctx& c) = 0;
  virtual void GetApprovalFlowByDepartment(http::Ctx& c) = 0;
  virtual void UpdateApprovalFlow(http::Ctx& c) = 0;
  virtual void DeleteApprovalFlow(http::Ctx& c) = 0;
  virtual void ActivateApprovalFlow(http::Ctx& c) = 0;
  virtual void DeactivateApprovalFlow(http::Ctx& c) = 0;
  virtual void CloneApprovalFlow(http::Ctx& c) = 0;
};

class OnlyOfficeHandler {
 public:
  virtual ~OnlyOfficeHandler() = default;
  virtual void ProcessCallback(http::Ctx& c) = 0;
  virtual void GetEditorConfig(http::Ctx& c) = 0;
  virtual void GetOnlyOfficeConfig(http::Ctx& c) = 0;
  virtual void LockDocument(http::Ctx& c) = 0;
  virtual void UnlockDocument(http::Ctx& c) = 0;
  virtual void GetDocumentSession(http::Ctx& c) = 0;
};

class AnalyticsHandler {
 public:
  virtual ~AnalyticsHandler() = default;
  virtual void GetDashboard(http::Ctx& c) = 0;
  virtual void GetLetterVolume(http::Ctx& c) = 0;
  virtual void GetStatusDistribution(http::Ctx& c) = 0;
  virtual void GetPriorityDistribution(http::Ctx& c) = 0;
  virtual void GetDepartmentStats(http::Ctx& c) = 0;
  virtual void GetMonthlyTrend(http::Ctx& c) = 0;
  virtual void GetApprovalMetrics(http::Ctx& c) = 0;
};

// The methods named for the current user pair with general ones: trigger, read subscriber and
// update channel each appear in both forms, while only the general side has a bulk trigger.
class NotificationHandler {
 public:
  virtual ~NotificationHandler() = default;
  virtual void TriggerNotificationForCurrentUser(http::Ctx& c) = 0;
  virtual void GetCurrentUserSubscriber(http::Ctx& c) = 0;
  virtual void UpdateCurrentUserSubscriberChannel(http::Ctx& c) = 0;
  virtual void TriggerNotification(http::Ctx& c) = 0;
  virtual void BulkTriggerNotification(http::Ctx& c) = 0;
  virtual void GetSubscriber(http::Ctx& c) = 0;
  virtual void UpdateSubscriberChannel(http::Ctx& c) = 0;
};

// Holds shared ownership of every handler and of the guard, and each pointer may be left null.
// Init and addAppRoutes are const, so building routes never changes which implementations are
// wired.
struct Router {
  std::shared_ptr<AuthHandler> authHandler;
  std::shared_ptr<HealthHandler> healthHandler;
  // The one member that is not a handler: the chain steps it returns are what guarded routes run
  // before their handler.
  std::shared_ptr<AuthMiddleware> authMiddleware;
  std::shared_ptr<UserHandler> userHandler;
  std::shared_ptr<FileHandler> fileHandler;
  std::shared_ptr<RBACHandler> rbacHandler;
  std::shared_ptr<MasterHandler> masterHandler;
  std::shared_ptr<LetterHandler> letterHandler;
  std::shared_ptr<LetterOutgoingHandler> letterOutgoingHandler;
  std::shared_ptr<AdminApprovalFlowHandler> adminApprovalFlowHandler;
  // The field name is shortened from the type's name; code that wires the router must use
  // dispRouteHandler.
  std::shared_ptr<DispositionRouteHandler> dispRouteHandler;
  std::shared_ptr<OnlyOfficeHandler> onlyOfficeHandler;
  std::shared_ptr<AnalyticsHandler> analyticsHandler;
  std::shared_ptr<NotificationHandler> notificationHandler;

  // Builds the engine: global steps first, then every route. A handler that is not wired leaves
  // its routes out; routes behind the authentication guard need the guard to be wired.
  std::unique_ptr<http::Engine> Init() const;
  // Registers routes on an engine the caller already owns and passes by reference, so it can add
  // to an engine set up elsewhere; being const, it only reads the handler pointers.
  void addAppRoutes(http::Engine& engine) const;
};

}  // namespace router
