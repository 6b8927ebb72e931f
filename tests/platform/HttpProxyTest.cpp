// Proxies: taken from the environment, bypassed on request, and the
// prompt for proxy credentials, which answers "cancelled" until the agent
// installs a handler. The reference service stands in for the proxy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HttpTestSupport.h"
#include "platform/InternetException.h"
#include "platform/InternetSession.h"

using qvtest::CHttpServiceTest;

namespace {

class HttpProxyTest : public CHttpServiceTest {
protected:
  // Through a proxy the target is never contacted itself: a closed loopback
  // port, so that a request that wrongly goes direct fails at once.
  std::string Target() const { return "localhost:" + std::to_string(m_closedPort); }

  uint16_t m_closedPort = qvtest::ClosedPort();
};

TEST_F(HttpProxyTest, PromptAnswersCancelledWithoutAHandler) {
  CInternetSession session(qvtest::kAgentName);
  auto connection = session.GetHttpConnection(m_service.Server());
  auto file = connection->OpenRequest("POST", "/trail/service/qvx/file.qv");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->ErrorDlg(), ERROR_CANCELLED);
  EXPECT_FALSE(CProxyAuthPrompt::Credentials().has_value());
}

TEST_F(HttpProxyTest, WayToTheNetworkFollowsTheSessionAndTheEnvironment) {
  struct Row {
    const char* legend;
    uint32_t accessType;
    bool proxyInEnvironment;
    const char* noProxy;
    bool throughProxy;  // otherwise the request goes direct and finds nothing listening
  };
  const std::vector<Row> rows = {
      {"preconfigured: proxy from http_proxy", INTERNET_OPEN_TYPE_PRECONFIG, true, nullptr, true},
      {"preconfigured: no_proxy names the target", INTERNET_OPEN_TYPE_PRECONFIG, true, "localhost", false},
      {"preconfigured without a proxy", INTERNET_OPEN_TYPE_PRECONFIG, false, nullptr, false},
      {"direct ignores http_proxy", INTERNET_OPEN_TYPE_DIRECT, true, nullptr, false},
      {"named proxy", INTERNET_OPEN_TYPE_PROXY, false, nullptr, true},
  };
  const std::string body = qvtest::Gzip("<qvx/>");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.legend);
    m_service.ClearRecords();
    qvtest::CScopedEnv proxy("http_proxy", row.proxyInEnvironment
                                               ? std::optional<std::string>(m_service.BaseUrl())
                                               : std::nullopt);
    qvtest::CScopedEnv noProxy("no_proxy",
                               row.noProxy ? std::optional<std::string>(row.noProxy) : std::nullopt);
    CInternetSession session(
        qvtest::kAgentName, 1, row.accessType,
        row.accessType == INTERNET_OPEN_TYPE_PROXY ? m_service.BaseUrl() : std::string());
    auto connection = session.GetHttpConnection(Target());
    auto file = connection->OpenRequest("POST", UploadPath("ann", "ann@example.org", "false"));
    ASSERT_NE(file, nullptr);
    if (!row.throughProxy) {
      EXPECT_THROW(file->SendRequest({}, body.data(), body.size()), CInternetException);
      EXPECT_TRUE(m_service.Uploads().empty());
      continue;
    }
    ASSERT_TRUE(file->SendRequest({}, body.data(), body.size()));
    const auto uploads = m_service.Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].host, Target());
    EXPECT_EQ(uploads[0].body, body);
  }
}

TEST_F(HttpProxyTest, CredentialsFromThePromptGetThroughOnTheNextAttempt) {
  qvtest::CScopedEnv proxy("http_proxy", m_service.BaseUrl());
  m_service.SetUploadStatus(407);
  const std::string body = qvtest::Gzip("<qvx/>");
  CInternetSession session(qvtest::kAgentName);
  auto connection = session.GetHttpConnection(Target());

  auto first = connection->OpenRequest("POST", UploadPath("ann", "ann@example.org", "false"));
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(first->SendRequest({}, body.data(), body.size()));
  uint32_t status = 0;
  ASSERT_TRUE(first->QueryInfoStatusCode(status));
  ASSERT_EQ(status, 407u);
  EXPECT_EQ(first->ErrorDlg(), ERROR_CANCELLED);

  struct Row {
    const char* legend;
    uint32_t answer;
    bool remembered;
  };
  const std::vector<Row> rows = {
      {"user gives up", ERROR_CANCELLED, false},
      {"prompt closed", 0, false},
      {"user enters credentials", ERROR_INTERNET_FORCE_RETRY, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.legend);
    ProxyAuthQuestion asked;
    CProxyAuthPrompt::SetHandler([&](const ProxyAuthQuestion& question, ProxyCredentials& credentials) {
      asked = question;
      credentials = {"walker", "s3cret:pass"};
      return row.answer;
    });
    EXPECT_EQ(first->ErrorDlg(), row.answer);
    EXPECT_EQ(asked.error, ERROR_INTERNET_INCORRECT_PASSWORD);
    EXPECT_EQ(asked.flags, 7u);
    EXPECT_EQ(asked.url, first->GetURL());
    EXPECT_EQ(CProxyAuthPrompt::Credentials().has_value(), row.remembered);
  }

  m_service.ClearRecords();
  auto retry = connection->OpenRequest("POST", UploadPath("ann", "ann@example.org", "false"));
  ASSERT_NE(retry, nullptr);
  ASSERT_TRUE(retry->SendRequest({}, body.data(), body.size()));
  ASSERT_TRUE(retry->QueryInfoStatusCode(status));
  EXPECT_EQ(status, 200u);
  const auto uploads = m_service.Uploads();
  ASSERT_FALSE(uploads.empty());
  // "walker:s3cret:pass" in base64.
  EXPECT_EQ(uploads.back().proxyAuthorization, "Basic d2Fsa2VyOnMzY3JldDpwYXNz");
  EXPECT_EQ(uploads.back().body, body);
}

}  // namespace
