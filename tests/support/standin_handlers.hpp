/*
 * Every handler interface that the router needs gets a class here whose methods only write a fixed
 * 200 answer naming the class and method. StandInRouter combines these classes with whatever
 * guards the caller passes. A test chooses the guards, for example StandInGuards, and sends a
 * request. If the guards let it through, the "op" field shows which method the path and verb
 * reached. No class keeps state, so the answer depends only on the method called and not on the
 * request body, query or headers.
 */
#pragma once
// Stand-in operations for every handler of the route table: each answers 200 with
// {"op":"<Handler>.<Operation>"} so that tests can see which operation a request reached.
#include <boost/json.hpp>

#include "router/router.hpp"

namespace testenv {

// Builds the JSON body by plain string concatenation with no escaping, so op must not contain a
// quote or a backslash. Every op passed in this file is letters joined by one dot. For example, op
// "AuthHandler.Login" gives the body {"op":"AuthHandler.Login"} with status 200.
inline void AnswerOp(http::Ctx& c, const char* op) {
  c.WriteJSON(200, std::string(R"({"op":")") + op + R"("})");
}

// Its op lets a test confirm that the health path reaches this method, and that it does so with no
// Authorization header if the route table leaves that path unguarded.
struct StandInHealthHandler : router::HealthHandler {
  void HealthCheck(http::Ctx& c) override { AnswerOp(c, "HealthHandler.HealthCheck"); }
};
// Both this class and UserHandler have a GetProfile method. The class prefix in each op string
// keeps the two apart, so a test can tell which one a profile path reaches.
struct StandInAuthHandler : router::AuthHandler {
  void Login(http::Ctx& c) override { AnswerOp(c, "AuthHandler.Login"); }
  void RefreshToken(http::Ctx& c) override { AnswerOp(c, "AuthHandler.RefreshToken"); }
  void GetProfile(http::Ctx& c) override { AnswerOp(c, "AuthHandler.GetProfile"); }
};
// The methods here differ only in the action they name. The op string carries the exact method, so
// a test expecting UserHandler.ChangePassword fails if the route reaches UpdateProfile instead.
struct StandInUserHandler : router::UserHandler {
  void CreateUser(http::Ctx& c) override { AnswerOp(c, "UserHandler.CreateUser"); }
  void ListUsers(http::Ctx& c) override { AnswerOp(c, "UserHandler.ListUsers"); }
  void GetProfile(http::Ctx& c) override { AnswerOp(c, "UserHandler.GetProfile"); }
  void GetUserProfile(http::Ctx& c) override { AnswerOp(c, "UserHandler.GetUserProfile"); }
  void UpdateProfile(http::Ctx& c) override { AnswerOp(c, "UserHandler.UpdateProfile"); }
  void ChangePassword(http::Ctx& c) override { AnswerOp(c, "UserHandler.ChangePassword"); }
  void ListTitles(http::Ctx& c) override { AnswerOp(c, "UserHandler.ListTitles"); }
  void GetActiveUsersForMention(http::Ctx& c) override { AnswerOp(c, "UserHandler.GetActiveUsersForMention"); }
};
// Neither upload method reads the request body. A test can therefore send an empty or
// non-multipart body and still see which upload route was taken.
struct StandInFileHandler : router::FileHandler {
  void UploadProfileAvatar(http::Ctx& c) override { AnswerOp(c, "FileHandler.UploadProfileAvatar"); }
  void UploadDocument(http::Ctx& c) override { AnswerOp(c, "FileHandler.UploadDocument"); }
};
// Both separate CreateRole and UpdateRole methods and a combined CreateOrUpdateRole exist. Their
// distinct op strings let a test check which one a given path and verb bind to.
struct StandInRBACHandler : router::RBACHandler {
  void ListPermissions(http::Ctx& c) override { AnswerOp(c, "RBACHandler.ListPermissions"); }
  void CreatePermission(http::Ctx& c) override { AnswerOp(c, "RBACHandler.CreatePermission"); }
  void UpdatePermission(http::Ctx& c) override { AnswerOp(c, "RBACHandler.UpdatePermission"); }
  void DeletePermission(http::Ctx& c) override { AnswerOp(c, "RBACHandler.DeletePermission"); }
  void ListRoles(http::Ctx& c) override { AnswerOp(c, "RBACHandler.ListRoles"); }
  void CreateRole(http::Ctx& c) override { AnswerOp(c, "RBACHandler.CreateRole"); }
  void UpdateRole(http::Ctx& c) override { AnswerOp(c, "RBACHandler.UpdateRole"); }
  void DeleteRole(http::Ctx& c) override { AnswerOp(c, "RBACHandler.DeleteRole"); }
  void CreateOrUpdateRole(http::Ctx& c) override { AnswerOp(c, "RBACHandler.CreateOrUpdateRole"); }
  void GetPermissionsGrouped(http::Ctx& c) override { AnswerOp(c, "RBACHandler.GetPermissionsGrouped"); }
  void GetRoleDetail(http::Ctx& c) override { AnswerOp(c, "RBACHandler.GetRoleDetail"); }
};
// Many methods here repeat the same list, create, update and delete pattern for different
// resources. Only the op string tells, for example, DeletePriority from DeleteLabel when a test
// checks a delete route.
struct StandInMasterHandler : router::MasterHandler {
  void ListLabels(http::Ctx& c) override { AnswerOp(c, "MasterHandler.ListLabels"); }
  void CreateLabel(http::Ctx& c) override { AnswerOp(c, "MasterHandler.CreateLabel"); }
  void UpdateLabel(http::Ctx& c) override { AnswerOp(c, "MasterHandler.UpdateLabel"); }
  void DeleteLabel(http::Ctx& c) override { AnswerOp(c, "MasterHandler.DeleteLabel"); }
  void ListPriorities(http::Ctx& c) override { AnswerOp(c, "MasterHandler.ListPriorities"); }
  void CreatePriority(http::Ctx& c) override { AnswerOp(c, "MasterHandler.CreatePriority"); }
  void UpdatePriority(http::Ctx& c) override { AnswerOp(c, "MasterHandler.UpdatePriority"); }
  void DeletePriority(http::Ctx& c) override { AnswerOp(c, "MasterHandler.DeletePriority"); }
  void ListInstitutions(http::Ctx& c) override { AnswerOp(c, "MasterHandler.ListInstitutions"); }
  void CreateInstitution(http::Ctx& c) override { AnswerOp(c, "MasterHandler.CreateInstitution"); }
  void UpdateInstitution(http::Ctx& c) override { AnswerOp(c, "MasterHandler.UpdateInstitution"); }
  void DeleteInstitution(http::Ctx& c) override { AnswerOp(c, "MasterHandler.DeleteInstitution"); }
  void ListDispositionActions(http::Ctx& c) override { AnswerOp(c, "MasterHandler.ListDispositionActions"); }
  void CreateDispositionAction(http::Ctx& c) override { AnswerOp(c, "MasterHandler.CreateDispositionAction"); }
  void UpdateDispositionAction(http::Ctx& c) override { AnswerOp(c, "MasterHandler.UpdateDispositionAction"); }
  void DeleteDispositionAction(http::Ctx& c) override { AnswerOp(c, "MasterHandler.DeleteDispositionAction"); }
  void CreateDepartment(http::Ctx& c) override { AnswerOp(c, "MasterHandler.CreateDepartment"); }
  void ListDepartments(http::Ctx& c) override { AnswerOp(c, "MasterHandler.ListDepartments"); }
  void GetOrganizationalChart(http::Ctx& c) override { AnswerOp(c, "MasterHandler.GetOrganizationalChart"); }
  void GetDepartment(http::Ctx& c) override { AnswerOp(c, "MasterHandler.GetDepartment"); }
  void GetOrganizationalChartByID(http::Ctx& c) override { AnswerOp(c, "MasterHandler.GetOrganizationalChartByID"); }
  void UpdateDepartment(http::Ctx& c) override { AnswerOp(c, "MasterHandler.UpdateDepartment"); }
  void DeleteDepartment(http::Ctx& c) override { AnswerOp(c, "MasterHandler.DeleteDepartment"); }
};
// CreateDiscussion and UpdateDiscussion appear both here and in LetterOutgoingHandler. The class
// prefix shows which handler a discussion route on incoming letters reaches.
struct StandInLetterHandler : router::LetterHandler {
  void GetLetterUnreadCounts(http::Ctx& c) override { AnswerOp(c, "LetterHandler.GetLetterUnreadCounts"); }
  void ListIncomingLetters(http::Ctx& c) override { AnswerOp(c, "LetterHandler.ListIncomingLetters"); }
  void CreateIncomingLetter(http::Ctx& c) override { AnswerOp(c, "LetterHandler.CreateIncomingLetter"); }
  void GetLetterCTA(http::Ctx& c) override { AnswerOp(c, "LetterHandler.GetLetterCTA"); }
  void GetIncomingLetter(http::Ctx& c) override { AnswerOp(c, "LetterHandler.GetIncomingLetter"); }
  void UpdateIncomingLetter(http::Ctx& c) override { AnswerOp(c, "LetterHandler.UpdateIncomingLetter"); }
  void MarkIncomingLetterAsRead(http::Ctx& c) override { AnswerOp(c, "LetterHandler.MarkIncomingLetterAsRead"); }
  void DeleteIncomingLetter(http::Ctx& c) override { AnswerOp(c, "LetterHandler.DeleteIncomingLetter"); }
  void BulkArchiveIncomingLetters(http::Ctx& c) override { AnswerOp(c, "LetterHandler.BulkArchiveIncomingLetters"); }
  void MarkOutgoingLetterAsRead(http::Ctx& c) override { AnswerOp(c, "LetterHandler.MarkOutgoingLetterAsRead"); }
  void CreateDispositions(http::Ctx& c) override { AnswerOp(c, "LetterHandler.CreateDispositions"); }
  void GetEnhancedDispositionsByLetter(http::Ctx& c) override { AnswerOp(c, "LetterHandler.GetEnhancedDispositionsByLetter"); }
  void GetDepartmentDispositionStatus(http::Ctx& c) override { AnswerOp(c, "LetterHandler.GetDepartmentDispositionStatus"); }
  void UpdateDispositionStatus(http::Ctx& c) override { AnswerOp(c, "LetterHandler.UpdateDispositionStatus"); }
  void CreateDiscussion(http::Ctx& c) override { AnswerOp(c, "LetterHandler.CreateDiscussion"); }
  void UpdateDiscussion(http::Ctx& c) override { AnswerOp(c, "LetterHandler.UpdateDiscussion"); }
};
// The approval actions (submit, approve, reject, send, archive) are separate methods. Each answers
// the same way whatever state a letter would be in, so these tests check routing only and not
// workflow order.
struct StandInLetterOutgoingHandler : router::LetterOutgoingHandler {
  void CreateOutgoingLetter(http::Ctx& c) override { AnswerOp(c, "LetterOutgoingHandler.CreateOutgoingLetter"); }
  void GetOutgoingLetter(http::Ctx& c) override { AnswerOp(c, "LetterOutgoingHandler.GetOutgoingLetter"); }
  void ListOutgoingLetters(http::Ctx& c) override { AnswerOp(c, "LetterOutgoingHandler.ListOutgoingLetters"); }
  void UpdateOutgoingLetter(http::Ctx& c) override { AnswerOp(c, "LetterOutgoingHandler.UpdateOutgoingLetter"); }
  void DeleteOutgoingLetter(http::Ctx& c) override { AnswerOp(c, "LetterOutgoingHandler.DeleteOutgoingLetter"); }
  void SubmitForApproval(http::Ctx& c) override { AnswerOp(c, "LetterOutgoingHandler.SubmitForApproval"); }
  void ApproveOutgoingLetter(http::Ctx& c) override { AnswerOp(c, "LetterOutgoingHandler.ApproveOutgoingLetter"); }
  void RejectOutgoingLetter(http::Ctx& c) override { AnswerOp(c, "LetterOutgoingHandler.RejectOutgoingLetter"); }
  void SendOutgoingLetter(http::Ctx& c) override { AnswerOp(c, "LetterOutgoingHandler.SendOutgoingLetter"); }
  void ArchiveOutgoingLetter(http::Ctx& c) override { AnswerOp(c, "LetterOutgoingHandler.ArchiveOutgoingLetter"); }
  void BulkArchiveOutgoingLetters(http::Ctx& c) override { AnswerOp(c, "LetterOutgoingHandler.BulkArchiveOutgoingLetters"); }
  void GetLetterApprovalInfo(http::Ctx& c) override { AnswerOp(c, "LetterOutgoingHandler.GetLetterApprovalInfo"); }
  void GetLetterApprovals(http::Ctx& c) override { AnswerOp(c, "LetterOutgoingHandler.GetLetterApprovals"); }
  void AddRecipients(http::Ctx& c) override { AnswerOp(c, "LetterOutgoingHandler.AddRecipients"); }
  void UpdateRecipient(http::Ctx& c) override { AnswerOp(c, "LetterOutgoingHandler.UpdateRecipient"); }
  void RemoveRecipient(http::Ctx& c) override { AnswerOp(c, "LetterOutgoingHandler.RemoveRecipient"); }
  void AddAttachments(http::Ctx& c) override { AnswerOp(c, "LetterOutgoingHandler.AddAttachments"); }
  void RemoveAttachment(http::Ctx& c) override { AnswerOp(c, "LetterOutgoingHandler.RemoveAttachment"); }
  void CreateDiscussion(http::Ctx& c) override { AnswerOp(c, "LetterOutgoingHandler.CreateDiscussion"); }
  void UpdateDiscussion(http::Ctx& c) override { AnswerOp(c, "LetterOutgoingHandler.UpdateDiscussion"); }
  void DeleteDiscussion(http::Ctx& c) override { AnswerOp(c, "LetterOutgoingHandler.DeleteDiscussion"); }
  void GetApprovalDiscussions(http::Ctx& c) override { AnswerOp(c, "LetterOutgoingHandler.GetApprovalDiscussions"); }
  void GetApprovalTimeline(http::Ctx& c) override { AnswerOp(c, "LetterOutgoingHandler.GetApprovalTimeline"); }
};
// The op prefix uses this type's name even though the router field it fills is called
// dispRouteHandler.
struct StandInDispositionRouteHandler : router::DispositionRouteHandler {
  void Create(http::Ctx& c) override { AnswerOp(c, "DispositionRouteHandler.Create"); }
  void BulkCreateOrUpdate(http::Ctx& c) override { AnswerOp(c, "DispositionRouteHandler.BulkCreateOrUpdate"); }
  void ListAll(http::Ctx& c) override { AnswerOp(c, "DispositionRouteHandler.ListAll"); }
  void ListGrouped(http::Ctx& c) override { AnswerOp(c, "DispositionRouteHandler.ListGrouped"); }
  void ListByFromDept(http::Ctx& c) override { AnswerOp(c, "DispositionRouteHandler.ListByFromDept"); }
  void Get(http::Ctx& c) override { AnswerOp(c, "DispositionRouteHandler.Get"); }
  void Update(http::Ctx& c) override { AnswerOp(c, "DispositionRouteHandler.Update"); }
  void SetActive(http::Ctx& c) override { AnswerOp(c, "DispositionRouteHandler.SetActive"); }
};
// ActivateApprovalFlow and DeactivateApprovalFlow have separate ops, so a test can check that each
// verb and path pair reaches the intended one.
struct StandInAdminApprovalFlowHandler : router::AdminApprovalFlowHandler {
  void CreateApprovalFlow(http::Ctx& c) override { AnswerOp(c, "AdminApprovalFlowHandler.CreateApprovalFlow"); }
  void ListApprovalFlows(http::Ctx& c) override { AnswerOp(c, "AdminApprovalFlowHandler.ListApprovalFlows"); }
  void GetApprovalFlow(http::Ctx& c) override { AnswerOp(c, "AdminApprovalFlowHandler.GetApprovalFlow"); }
  void GetApprovalFlowByDepartment(http::Ctx& c) override { AnswerOp(c, "AdminApprovalFlowHandler.GetApprovalFlowByDepartment"); }
  void UpdateApprovalFlow(http::Ctx& c) override { AnswerOp(c, "AdminApprovalFlowHandler.UpdateApprovalFlow"); }
  void DeleteApprovalFlow(http::Ctx& c) override { AnswerOp(c, "AdminApprovalFlowHandler.DeleteApprovalFlow"); }
  void ActivateApprovalFlow(http::Ctx& c) override { AnswerOp(c, "AdminApprovalFlowHandler.ActivateApprovalFlow"); }
  void DeactivateApprovalFlow(http::Ctx& c) override { AnswerOp(c, "AdminApprovalFlowHandler.DeactivateApprovalFlow"); }
  void CloneApprovalFlow(http::Ctx& c) override { AnswerOp(c, "AdminApprovalFlowHandler.CloneApprovalFlow"); }
};
// Each of these methods answers with the same 200 body shape, whether a route is a callback or a
// configuration read.
struct StandInOnlyOfficeHandler : router::OnlyOfficeHandler {
  void ProcessCallback(http::Ctx& c) override { AnswerOp(c, "OnlyOfficeHandler.ProcessCallback"); }
  void GetEditorConfig(http::Ctx& c) override { AnswerOp(c, "OnlyOfficeHandler.GetEditorConfig"); }
  void GetOnlyOfficeConfig(http::Ctx& c) override { AnswerOp(c, "OnlyOfficeHandler.GetOnlyOfficeConfig"); }
  void LockDocument(http::Ctx& c) override { AnswerOp(c, "OnlyOfficeHandler.LockDocument"); }
  void UnlockDocument(http::Ctx& c) override { AnswerOp(c, "OnlyOfficeHandler.UnlockDocument"); }
  void GetDocumentSession(http::Ctx& c) override { AnswerOp(c, "OnlyOfficeHandler.GetDocumentSession"); }
};
// Every analytics method answers 200 with its op. The ops carry no data, so these tests check
// routing and guards only.
struct StandInAnalyticsHandler : router::AnalyticsHandler {
  void GetDashboard(http::Ctx& c) override { AnswerOp(c, "AnalyticsHandler.GetDashboard"); }
  void GetLetterVolume(http::Ctx& c) override { AnswerOp(c, "AnalyticsHandler.GetLetterVolume"); }
  void GetStatusDistribution(http::Ctx& c) override { AnswerOp(c, "AnalyticsHandler.GetStatusDistribution"); }
  void GetPriorityDistribution(http::Ctx& c) override { AnswerOp(c, "AnalyticsHandler.GetPriorityDistribution"); }
  void GetDepartmentStats(http::Ctx& c) override { AnswerOp(c, "AnalyticsHandler.GetDepartmentStats"); }
  void GetMonthlyTrend(http::Ctx& c) override { AnswerOp(c, "AnalyticsHandler.GetMonthlyTrend"); }
  void GetApprovalMetrics(http::Ctx& c) override { AnswerOp(c, "AnalyticsHandler.GetApprovalMetrics"); }
};
// The current-user methods and the by-subscriber methods are separate ops. A test can therefore
// tell a route acting on the caller from one taking a subscriber in the path.
struct StandInNotificationHandler : router::NotificationHandler {
  void TriggerNotificationForCurrentUser(http::Ctx& c) override { AnswerOp(c, "NotificationHandler.TriggerNotificationForCurrentUser"); }
  void GetCurrentUserSubscriber(http::Ctx& c) override { AnswerOp(c, "NotificationHandler.GetCurrentUserSubscriber"); }
  void UpdateCurrentUserSubscriberChannel(http::Ctx& c) override { AnswerOp(c, "NotificationHandler.UpdateCurrentUserSubscriberChannel"); }
  void TriggerNotification(http::Ctx& c) override { AnswerOp(c, "NotificationHandler.TriggerNotification"); }
  void BulkTriggerNotification(http::Ctx& c) override { AnswerOp(c, "NotificationHandler.BulkTriggerNotification"); }
  void GetSubscriber(http::Ctx& c) override { AnswerOp(c, "NotificationHandler.GetSubscriber"); }
  void UpdateSubscriberChannel(http::Ctx& c) override { AnswerOp(c, "NotificationHandler.UpdateSubscriberChannel"); }
};

// A router whose every handler is a stand-in; the guards are given by the caller.
inline router::Router StandInRouter(std::shared_ptr<router::AuthMiddleware> guards) {
  // A default-constructed router gets each field assigned below before it is returned.
  router::Router r;
  // The guards are moved in unchanged, so which requests get through depends entirely on what the
  // caller passes, for example "Bearer ok" under StandInGuards.
  r.authMiddleware = std::move(guards);
  // Each call creates new handler objects with make_shared, so routers built by separate calls
  // share only the guards the callers pass in.
  r.healthHandler = std::make_shared<StandInHealthHandler>();
  r.authHandler = std::make_shared<StandInAuthHandler>();
  r.userHandler = std::make_shared<StandInUserHandler>();
  r.fileHandler = std::make_shared<StandInFileHandler>();
  r.rbacHandler = std::make_shared<StandInRBACHandler>();
  r.masterHandler = std::make_shared<StandInMasterHandler>();
  r.letterHandler = std::make_shared<StandInLetterHandler>();
  r.letterOutgoingHandler = std::make_shared<StandInLetterOutgoingHandler>();
  r.dispRouteHandler = std::make_shared<StandInDispositionRouteHandler>();
  r.adminApprovalFlowHandler = std::make_shared<StandInAdminApprovalFlowHandler>();
  r.onlyOfficeHandler = std::make_shared<StandInOnlyOfficeHandler>();
  r.analyticsHandler = std::make_shared<StandInAnalyticsHandler>();
  r.notificationHandler = std::make_shared<StandInNotificationHandler>();
  // The router is returned by value. It holds shared ownership of the guards and every handler, so
  // they live as long as any copy of the router does.
  return r;
}

}  // namespace testenv
