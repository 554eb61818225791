/*
 * Builds the whole object graph from one database pool and runs the HTTP server until a shutdown
 * signal arrives. Initialize creates repositories over the pool, then processors that combine
 * them, then services over the processors, and finally stores middleware and handlers in the
 * router. A few links are attached afterwards with setters. Start must follow Initialize: it turns
 * the router into an engine, listens, serves on server threads and waits for SIGINT or SIGTERM. It
 * then stops the server and the background tasks within one shared deadline.
 */
#include "app/app.hpp"

#include <csignal>
#include <iostream>
#include <cstdlib>

#include "client/s3_file_client.hpp"
#include "handler/admin_approval_flow_handler.hpp"
#include "handler/analytics_handler.hpp"
#include "handler/auth_handler.hpp"
#include "handler/disposition_route_handler.hpp"
#include "handler/file_handler.hpp"
#include "handler/health_handler.hpp"
#include "handler/letter_handler.hpp"
#include "handler/letter_outgoing_handler.hpp"
#include "handler/master_handler.hpp"
#include "handler/notification_handler.hpp"
#include "handler/onlyoffice_handler.hpp"
#include "handler/rbac_handler.hpp"
#include "handler/user_handler.hpp"
#include "logger/logger.hpp"
#include "middleware/auth_middleware.hpp"
#include "processor/activity_log_processor.hpp"
#include "processor/background_tasks.hpp"
#include "processor/letter_discussion_processor.hpp"
#include "processor/letter_outgoing_discussion_processor.hpp"
#include "processor/letter_disposition_processor.hpp"
#include "processor/letter_number_generator.hpp"
#include "processor/letter_outgoing_processor.hpp"
#include "processor/letter_processor.hpp"
#include "processor/notification_processor.hpp"
#include "processor/novu_processor.hpp"
#include "processor/novu_provider.hpp"
#include "processor/onlyoffice_processor.hpp"
#include "processor/recipient_processor.hpp"
#include "processor/user_processor.hpp"
#include "processor/user_role_processor.hpp"
#include "repository/analytics_repository.hpp"
#include "repository/app_setting_repository.hpp"
#include "repository/approval_flow_repository.hpp"
#include "repository/approval_flow_step_repository.hpp"
#include "repository/department_repository.hpp"
#include "repository/disposition_action_repository.hpp"
#include "repository/disposition_route_repository.hpp"
#include "repository/institution_repository.hpp"
#include "repository/label_repository.hpp"
#include "repository/letter_discussion_repository.hpp"
#include "repository/letter_outgoing_discussion_attachment_repository.hpp"
#include "repository/letter_outgoing_discussion_repository.hpp"
#include "repository/letter_incoming_activity_log_repository.hpp"
#include "repository/letter_incoming_attachment_repository.hpp"
#include "repository/letter_incoming_disposition_department_repository.hpp"
#include "repository/letter_incoming_disposition_repository.hpp"
#include "repository/letter_incoming_recipient_repository.hpp"
#include "repository/letter_incoming_repository.hpp"
#include "repository/letter_outgoing_recipient_repository.hpp"
#include "repository/priority_repository.hpp"
#include "repository/rbac_repository.hpp"
#include "repository/title_repository.hpp"
#include "repository/tx_manager.hpp"
#include "repository/user_department_repository.hpp"
#include "repository/user_profile_repository.hpp"
#include "repository/user_repository.hpp"
#include "service/analytics_service.hpp"
#include "service/approval_flow_service.hpp"
#include "service/auth_service.hpp"
#include "service/disposition_route_service.hpp"
#include "service/file_service.hpp"
#include "service/letter_outgoing_service.hpp"
#include "service/letter_service.hpp"
#include "service/master_service.hpp"
#include "service/notification_service.hpp"
#include "service/onlyoffice_service.hpp"
#include "service/rbac_service.hpp"
#include "service/user_service.hpp"
#include "validator/user_validator.hpp"

namespace app {

// The pool is shared: every repository, the transaction manager and the user-role processor built
// in Initialize receive this same pointer.
App::App(std::shared_ptr<pg::Pool> pool) : db_(std::move(pool)) {}
App::~App() = default;

// Order follows dependencies: each component is built after everything it is given. The setters
// near the end attach parts created later: the discussion processors, the thread reader and the
// outgoing-recipient read state.
void App::Initialize(const config::Config& cfg) {
  // Repositories: each holds the pool and nothing else.
  auto userRepo = repository::NewUserRepository(db_);
  auto userProfileRepo = repository::NewUserProfileRepository(db_);
  auto userDepartmentRepo = repository::NewUserDepartmentRepository(db_);
  auto rbacRepo = repository::NewRBACRepository(db_);
  auto labelRepo = repository::NewLabelRepository(db_);
  auto priorityRepo = repository::NewPriorityRepository(db_);
  auto institutionRepo = repository::NewInstitutionRepository(db_);
  auto dispositionActionRepo = repository::NewDispositionActionRepository(db_);
  auto departmentRepo = repository::NewDepartmentRepository(db_);
  auto appSettingRepo = repository::NewAppSettingRepository(db_);
  // The incoming-letter repository goes both to the letter processor and to the disposition
  // processor, so both work on the same tables through one pool.
  auto letterIncomingRepo = repository::NewLetterIncomingRepository(db_);
  auto letterIncomingAttachmentRepo = repository::NewLetterIncomingAttachmentRepository(db_);
  auto letterIncomingRecipientRepo = repository::NewLetterIncomingRecipientRepository(db_);
  auto letterIncomingActivityLogRepo = repository::NewLetterIncomingActivityLogRepository(db_);
  auto letterIncomingDispositionRepo = repository::NewLetterIncomingDispositionRepository(db_);
  auto letterIncomingDispositionDeptRepo = repository::NewLetterIncomingDispositionDepartmentRepository(db_);
  auto titleRepo = repository::NewTitleRepository(db_);
  auto dispositionRouteRepo = repository::NewDispositionRouteRepository(db_);
  auto approvalFlowRepo = repository::NewApprovalFlowRepository(db_);
  auto approvalFlowStepRepo = repository::NewApprovalFlowStepRepository(db_);
  // Built with the incoming repositories because the incoming-letter processor needs it too,
  // through an outgoing-recipient read state.
  auto letterOutgoingRecipientRepo = repository::NewLetterOutgoingRecipientRepository(db_);

  // Processors. One transaction manager serves processors and services alike (it holds only the pool).
  auto txManager = repository::NewTxManager(db_);
  auto activityLogProcessor = processor::NewActivityLogProcessor(letterIncomingActivityLogRepo);
  // One generator, reading app settings, numbers letters for both the incoming-letter service and
  // the outgoing-letter processor.
  auto numberGenerator = processor::NewLetterNumberGenerator(appSettingRepo);
  auto letterProcessor =
      processor::NewLetterProcessor(letterIncomingRepo, letterIncomingAttachmentRepo, priorityRepo, institutionRepo,
                                    letterIncomingRecipientRepo, activityLogProcessor,
                                    processor::NewOutgoingRecipientReadState(letterOutgoingRecipientRepo));
  // This one notification configuration feeds the subscriber processor, the trigger provider, the
  // incoming-letter workflow ID and the notification service.
  auto novuConfig = config::LoadNovuConfig(cfg);
  auto novuProcessor = processor::NewNovuProcessor(novuConfig);
  auto novuProvider = processor::NewNovuProvider(novuConfig);
  auto notificationProcessor = processor::NewNotificationProcessor(novuProvider, novuConfig.IncomingLetterWorkflowID);
  auto userRoleProcessor = processor::NewUserRoleProcessor(db_);
  // One user processor is shared by the auth, user, file and notification services, so they all
  // resolve users through the same instance.
  auto userProcessor =
      processor::NewUserProcessor(userRepo, userProfileRepo, userRoleProcessor, txManager, novuProcessor);
  auto recipientProcessor =
      processor::NewRecipientProcessor(appSettingRepo, userDepartmentRepo, letterIncomingRecipientRepo);
  auto letterDispositionProcessor =
      processor::NewLetterDispositionProcessor(letterIncomingDispositionRepo, letterIncomingDispositionDeptRepo,
                                               activityLogProcessor, letterIncomingRepo, dispositionRouteRepo);
  // Kept as a member because Start waits on it at shutdown; the letter service receives the same
  // instance.
  backgroundTasks_ = processor::NewBackgroundTasks();

  // Services.
  auto authService = service::NewAuthService(service::BindUserProcessor(userProcessor), cfg.Jwt.token.Secret);
  auto userService = service::NewUserService(userProcessor, titleRepo);
  // Stays null when the client cannot be built; the file service and the document-server service
  // are then given a null pointer.
  std::shared_ptr<client::S3FileClientImpl> fileClient;
  try {
    fileClient = client::NewFileClient(client::FileConfigFrom(cfg.S3));
  } catch (const std::exception& e) {
    // Start-up goes on without object storage; uploads then fail with their own error.
    std::cout << "Failed to create file client: " << e.what() << std::endl;
  }
  auto fileService = service::NewFileService(fileClient, userProcessor);
  auto rbacService = service::NewRBACService(rbacRepo);
  // Besides its repositories, the master service takes the transaction manager and the department
  // section of the configuration.
  auto masterService = service::NewMasterService(labelRepo, priorityRepo, institutionRepo, dispositionActionRepo,
                                                 departmentRepo, txManager, cfg.Department);
  auto letterService = service::NewLetterService(letterProcessor, txManager, numberGenerator, recipientProcessor,
                                                 activityLogProcessor, letterDispositionProcessor,
                                                 notificationProcessor, backgroundTasks_);
  auto approvalFlowService = service::NewApprovalFlowService(approvalFlowRepo, approvalFlowStepRepo, txManager);
  auto notificationService = service::NewNotificationService(novuConfig, userProcessor);
  auto dispositionRouteService = service::NewDispositionRouteService(dispositionRouteRepo);

  // Discussions of incoming letters.
  auto letterDiscussionRepo = repository::NewLetterDiscussionRepository(db_);
  // Attached after construction; it reuses the activity-log processor and transaction manager
  // built above. The same discussion repository also backs the thread reader below.
  letterService->SetDiscussionProcessor(
      processor::NewLetterDiscussionProcessor(letterDiscussionRepo, activityLogProcessor, txManager));
  // The dispositions view shows the letter's thread.
  letterDispositionProcessor->SetThreadReader(std::make_shared<processor::DiscussionThreadReader>(letterDiscussionRepo));

  // Middleware and handlers.
  router_.authMiddleware = middleware::NewAuthMiddleware(authService);
  router_.authHandler = handler::NewAuthHandler(authService);
  router_.healthHandler = handler::NewHealthHandler();
  router_.rbacHandler = handler::NewRBACHandler(rbacService);
  router_.masterHandler = handler::NewMasterHandler(masterService);
  router_.letterHandler = handler::NewLetterHandler(letterService);
  // The user handler gets a validator instance of its own.
  router_.userHandler = handler::NewUserHandler(userService, validator::NewUserValidator());
  router_.adminApprovalFlowHandler = handler::NewAdminApprovalFlowHandler(approvalFlowService);
  router_.notificationHandler = handler::NewNotificationHandler(notificationService);
  router_.dispRouteHandler = handler::NewDispositionRouteHandler(dispositionRouteService);
  router_.fileHandler = handler::NewFileHandler(fileService);

  // Co-editing in the document server: the document tables, their processor, the service and its routes.
  {
    // The attachment repository is shared by the document processor and the document service; the
    // scope keeps these names out of the rest of Initialize.
    auto attachmentRepo = repository::NewDocumentAttachmentRepository(db_);
    auto onlyOfficeProcessor = processor::NewOnlyOfficeProcessor(
        repository::NewDocumentSessionRepository(db_), repository::NewDocumentVersionRepository(db_),
        repository::NewDocumentMetadataRepository(db_), repository::NewDocumentErrorRepository(db_), attachmentRepo,
        txManager);
    service::OnlyOfficeSettings settings;
    settings.ServerURL = cfg.OnlyOffice.URL;
    settings.JWTSecret = cfg.OnlyOffice.Token;
    // The callback base address is derived from the environment and the configured port.
    settings.CallbackBaseURL = service::CallbackBaseURLFromEnv(cfg.Port());
    // The download size limit comes from the document-server section of the configuration.
    settings.DownloadMaxBytes = config::DocumentDownloadMaxBytes(cfg.OnlyOffice);
    if (settings.JWTSecret.empty()) {
      logger::ProcessLog(
          "Warning: onlyoffice.token is not set: editor configurations are not signed and document-server "
          "callbacks are not verified");
    }
    auto onlyOfficeService =
        service::NewOnlyOfficeService(onlyOfficeProcessor, attachmentRepo, fileClient, std::move(settings));
    router_.onlyOfficeHandler = handler::NewOnlyOfficeHandler(onlyOfficeService);
  }
  // Outgoing letters: repositories, processor, service and handler.
  processor::LetterOutgoingRepositories outgoingRepos{
      repository::NewLetterOutgoingRepository(db_),         letterOutgoingRecipientRepo,
      repository::NewLetterOutgoingAttachmentRepository(db_), repository::NewLetterOutgoingActivityLogRepository(db_),
      repository::NewLetterOutgoingApprovalRepository(db_), approvalFlowRepo};
  // The outgoing list reads the priorities and institutions of its page.
  outgoingRepos.priorities = priorityRepo;
  outgoingRepos.institutions = institutionRepo;
  // The outgoing side shares the number generator and the transaction manager with the incoming
  // side.
  auto letterOutgoingProcessor = processor::NewLetterOutgoingProcessor(outgoingRepos, numberGenerator, txManager);
  auto letterOutgoingService = service::NewLetterOutgoingService(letterOutgoingProcessor);
  // Discussions of outgoing letters.
  letterOutgoingService->SetDiscussionProcessor(processor::NewLetterOutgoingDiscussionProcessor(
      repository::NewLetterOutgoingDiscussionRepository(db_),
      repository::NewLetterOutgoingDiscussionAttachmentRepository(db_), outgoingRepos.activityLogs, txManager));
  router_.letterOutgoingHandler = handler::NewLetterOutgoingHandler(letterOutgoingService);
  // Dashboard.
  router_.analyticsHandler =
      handler::NewAnalyticsHandler(service::NewAnalyticsService(repository::NewAnalyticsRepository(db_)));
  // The incoming-letter routes mark outgoing letters read and count the unread ones.
  letterProcessor->SetOutgoingRecipients(processor::NewOutgoingRecipientReadState(outgoingRepos.recipients));
}

// Threads inherit the mask of the thread that creates them. If it were set after the server
// threads exist, a signal could reach one of them and take its default action, ending the process,
// instead of reaching sigwait.
void BlockShutdownSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::optional<std::string> App::Start(const std::string& port) {
  // Called before the engine or the server can start any thread.
  BlockShutdownSignals();
  engine_ = router_.Init();
  http::ServerOptions opts;
  opts.port = port;
  // Faults reported by the server go to the process log.
  opts.fault_log = [](const std::string& line) { logger::ProcessLog(line); };
  server_ = std::make_unique<http::Server>(*engine_, opts);

  logger::ProcessLog("Server starting on port " + port);
  try {
    // A listen failure, such as a port already in use, ends the process at once with status 1;
    // _Exit runs no destructors and no atexit handlers.
    server_->Listen();
  } catch (const std::exception& e) {
    logger::ProcessLog(std::string("Failed to start server: ") + e.what());
    std::_Exit(1);
  }
  // Serving goes on in the server's own threads, since this thread moves on to block in sigwait.
  server_->Start();

  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  int sig = 0;
  // sigwait takes one pending SIGINT or SIGTERM; because both are blocked in every thread, this is
  // where either one lands. Both signals lead to the same shutdown.
  sigwait(&set, &sig);

  logger::ProcessLog("Shutting down server...");
  // The deadline is fixed before Shutdown so the background wait gets only what remains of
  // shutdown_timeout. Example: with 30000 ms and a shutdown that takes 12 s, background tasks get
  // about 18 s.
  auto deadline = std::chrono::steady_clock::now() + shutdown_timeout;
  bool stopped = server_->Shutdown(shutdown_timeout);
  // Background work (notifications of new letters) may finish within the same deadline; after it
  // the process ends and abandons whatever still runs.
  if (stopped && backgroundTasks_ && !backgroundTasks_->WaitIdle(deadline)) {
    logger::ProcessLog("Background tasks still running at shutdown were abandoned");
  }
  if (!stopped) {
    // The error is returned as text rather than thrown, leaving the exit decision to the caller.
    std::string err = "context deadline exceeded";
    logger::ProcessLog("Server forced to shutdown: " + err);
    return err;
  }
  logger::ProcessLog("Server exited gracefully");
  return std::nullopt;
}

}  // namespace app
