// The upload job when the network or the service lets it down: every failure
// leaves the document queued and names the cause in the line the dialog
// shows; the proxy's question for credentials takes the turns the user
// gives it.
#include <gtest/gtest.h>

#include "ThreadTxServerTestFixture.h"
#include "platform/InternetSession.h"
#include "platform/Win32Errors.h"

namespace {

using qvtest::CUploadTest;
using qvtest::GzipText;
namespace fs = std::filesystem;

class ThreadTxServerFailureTest : public CUploadTest {};

HRESULT ExceptionCode(uint32_t wininet) {
  return static_cast<HRESULT>(0x80190000u | wininet);
}

TEST_F(ThreadTxServerFailureTest, BrokenConnectionsGiveTheSystemTextsAndKeepTheQueue) {
  const uint16_t closedPort = qvtest::UnusedPort();
  struct Row {
    const char* legend;
    UploadAnswer answer;
    bool refused;  // server name points at a port nobody listens on
    uint32_t wininet;
  };
  const std::vector<Row> rows = {
      {"connection dropped before the answer", UploadAnswer::DropBeforeReply, false,
       ERROR_INTERNET_CONNECTION_ABORTED},
      {"connection dropped within the answer", UploadAnswer::DropMidReply, false,
       ERROR_INTERNET_CONNECTION_ABORTED},
      {"connection reset", UploadAnswer::ResetConnection, false, ERROR_INTERNET_CONNECTION_RESET},
      {"connection refused", UploadAnswer::Status, true, ERROR_INTERNET_CANNOT_CONNECT},
  };
  Queued("a.gz", GzipText("<qvx/>"));
  Queued("b.gz", GzipText("<qvx/>"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.legend);
    m_service.SetUploadAnswer(row.answer);
    CUtil::SetServerName(row.refused ? "127.0.0.1:" + std::to_string(closedPort) : m_service.Server());
    const auto run = Run();
    EXPECT_EQ(run.outcome.result, 0);
    EXPECT_EQ(run.outcome.status, THREAD_TERMINATED);
    EXPECT_EQ(Names(Queue()), (std::vector<std::string>{"a.gz", "b.gz"}));
    EXPECT_TRUE(Names(Data("Sent")).empty());
    const std::string text = Win32MessageText(row.wininet);
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(run.outcome.lines.size(), 1u);
    EXPECT_EQ(run.outcome.lines[0].kind, STATUS_ERROR);
    EXPECT_EQ(run.outcome.lines[0].text,
              FailureLine(IDS_MSG_UPLOAD_QUEUED, ExceptionCode(row.wininet), text));
  }
}

TEST_F(ThreadTxServerFailureTest, ServiceStatusesDecideWhereTheDocumentGoes) {
  struct Row {
    const char* legend;
    int status;
    int result;
    const char* errorText;
    bool sent;
  };
  const std::vector<Row> rows = {
      {"created counts as accepted", 201, 1, "", true},
      {"unauthorised account", 401, 0, "Unable to connect to server", false},
      {"redirection is no acceptance", 302, 0, "Unable to connect to server", false},
      {"service unavailable", 503, 0, "Unable to connect to server", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.legend);
    std::error_code ec;
    fs::remove_all(Data("Sent"), ec);
    Queued("a.gz", GzipText("<qvx/>"));
    m_service.SetUploadStatus(row.status);
    const auto run = Run();
    EXPECT_EQ(run.outcome.result, row.result);
    EXPECT_EQ(Names(Data("Sent")).size(), row.sent ? 1u : 0u);
    EXPECT_EQ(Names(Queue()).size(), row.sent ? 0u : 1u);
    ASSERT_EQ(run.outcome.lines.size(), 1u);
    if (row.result == 0) {
      EXPECT_EQ(run.outcome.lines[0].text,
                FailureLine(IDS_MSG_UPLOAD_QUEUED, HRESULT_FROM_HTTP(row.status), row.errorText));
    } else {
      EXPECT_EQ(run.outcome.lines[0].kind, STATUS_DONE);
    }
  }
}

TEST_F(ThreadTxServerFailureTest, ProxyAskingForCredentials) {
  // The service stands in for a proxy that wants credentials; the server
  // itself is never reached directly.
  qvtest::CScopedEnv proxy("http_proxy", m_service.BaseUrl());
  CUtil::SetServerName("localhost:" + std::to_string(qvtest::UnusedPort()));
  m_service.SetUploadStatus(407);
  struct Row {
    const char* legend;
    uint32_t answer;  // the user's turn at the prompt
    int maxRetries;
    HRESULT code;
    const char* errorText;
  };
  const std::vector<Row> rows = {
      {"prompt cancelled", ERROR_CANCELLED, 5, HRESULT_FROM_HTTP(407), "Unable to connect to server"},
      {"prompt closed", 0, 5, HRESULT_FROM_HTTP(407), "Unable to connect to server"},
      {"credentials without retries left", ERROR_INTERNET_FORCE_RETRY, 0, HRESULT_FROM_HTTP(407),
       "Reached transmit retry limit"},
      {"prompt failed", ERROR_NOT_ENOUGH_MEMORY, 5, HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY),
       "Unable to connect to server"},
      {"credentials: the next run gets through", ERROR_INTERNET_FORCE_RETRY, 5,
       HRESULT_FROM_WIN32(ERROR_INTERNET_FORCE_RETRY), ""},
  };
  Queued("a.gz", GzipText("<qvx/>"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.legend);
    CProxyAuthPrompt::ForgetCredentials();
    CUtil::SetServerMaxRetries(row.maxRetries);
    int asked = 0;
    CProxyAuthPrompt::SetHandler([&](const ProxyAuthQuestion&, ProxyCredentials& credentials) {
      ++asked;
      credentials = {"walker", "secret"};
      return row.answer;
    });
    const auto run = Run();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(run.outcome.result, 0);
    EXPECT_EQ(Names(Queue()), std::vector<std::string>{"a.gz"});
    ASSERT_EQ(run.outcome.lines.size(), 1u);
    EXPECT_EQ(run.outcome.lines[0].text, FailureLine(IDS_MSG_UPLOAD_QUEUED, row.code, row.errorText));
  }
  // The credentials of the last turn are kept for the Retry button's run.
  const auto retry = Run();
  EXPECT_EQ(retry.outcome.result, 1);
  EXPECT_TRUE(Names(Queue()).empty());
  EXPECT_EQ(m_service.Uploads().back().proxyAuthorization, "Basic d2Fsa2VyOnNlY3JldA==");
}

TEST_F(ThreadTxServerFailureTest, TransmitFileNamesTheStepThatFailed) {
  Queued("good.gz", GzipText("<qvx/>"));
  fs::create_directories(Queue() / "folder.gz");
  struct Row {
    const char* legend;
    std::string path;
    HRESULT code;
    const char* errorText;
  };
  const std::vector<Row> rows = {
      {"accepted", (Queue() / "good.gz").string(), static_cast<HRESULT>(0x00190000 + 200), ""},
      {"missing file", (Queue() / "gone.gz").string(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
       "Unable to create file"},
      {"a folder is no document", (Queue() / "folder.gz").string(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED),
       "Unable to create file"},
  };
  CInternetSession session(CUtil::GetAgentName());
  auto connection = session.GetHttpConnection(m_service.Server());
  CThreadTxServer thread;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.legend);
    std::string errorText;
    EXPECT_EQ(thread.TransmitFile(*connection, CUtil::GetUrlTxServer(false), row.path, errorText), row.code);
    EXPECT_EQ(errorText, row.errorText);
  }
  EXPECT_EQ(m_service.Uploads().size(), 1u);
  EXPECT_TRUE(CThreadTxServer::IsHttp400(HRESULT_FROM_HTTP(400)));
  EXPECT_TRUE(CThreadTxServer::IsHttp400(static_cast<HRESULT>(0x00190000 + 400)));
  EXPECT_FALSE(CThreadTxServer::IsHttp400(HRESULT_FROM_WIN32(400)));
  EXPECT_FALSE(CThreadTxServer::IsHttp400(HRESULT_FROM_HTTP(401)));
}

TEST_F(ThreadTxServerFailureTest, MissingAccountIsSentAndRefusedAsTheServiceAnswers) {
  // Without account settings the request path is empty; the service does not
  // take such a request, and the document waits for the settings.
  CUtil::SetEmail("");
  Queued("a.gz", GzipText("<qvx/>"));
  const auto run = Run();
  EXPECT_EQ(run.outcome.result, 0);
  EXPECT_EQ(Names(Queue()), std::vector<std::string>{"a.gz"});
  EXPECT_TRUE(m_service.Uploads().empty());
}

}  // namespace
