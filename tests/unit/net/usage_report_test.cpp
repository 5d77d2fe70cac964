// Usage reports and the product services' report queue.
#include "net/usage_report.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "net/product_services.h"
#include "support/sandbox.h"
#include "support/test_services.h"

namespace {

using vantrel::BuildReportJson;
using vantrel::ProductServices;

TEST(UsageReport, ByteLayout) {
  EXPECT_EQ(BuildReportJson("MainWnd", "", "process",
                            {{"function_module", "模型下载对话框"},
                             {"model_download", "deepseek-r1:7b"},
                             {"download_result", "1"}},
                            "parameter"),
            "{\"button\":\"\",\"ext_data\":{\"download_result\":\"1\",\"event_type\":\"parameter\","
            "\"function_module\":\"模型下载对话框\",\"model_download\":\"deepseek-r1:7b\"},"
            "\"type\":\"process\",\"window\":\"MainWnd\"}");
  // A non-ASCII model name stays UTF-8; an own event_type wins over the default.
  EXPECT_EQ(BuildReportJson("MainWnd", "", "process", {{"event_type", "startup"}, {"model_download", "模型"}},
                            "parameter"),
            "{\"button\":\"\",\"ext_data\":{\"event_type\":\"startup\",\"model_download\":\"模型\"},"
            "\"type\":\"process\",\"window\":\"MainWnd\"}");
}

// HashMachineId gives the same result for the same input and a different one when only the last
// character changes. The check against the uppercased input only shows the result is not the input
// itself.
TEST(ProductServices, MachineIdIsAStableSaltedHash) {
  std::string a = ProductServices::HashMachineId("0123456789abcdef0123456789abcdef");
  EXPECT_EQ(a, ProductServices::HashMachineId("0123456789abcdef0123456789abcdef"));
  EXPECT_NE(a, ProductServices::HashMachineId("0123456789abcdef0123456789abcdee"));
  EXPECT_NE(a, "0123456789ABCDEF0123456789ABCDEF");
  ASSERT_EQ(a.size(), 32u);
  // Every character must be a hex digit and must not be lowercase, so only 0-9 and A-F pass.
  for (char c : a) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::islower(c)) << a;
  // Two separately built TestProductServices instances must report the same machine id.
  EXPECT_EQ(vantrel::testing::TestProductServices().MachineId(),
            vantrel::testing::TestProductServices().MachineId());
}

// SandboxTest supplies the sandboxed home and the UseServicesConfig helper used below.
class ReportQueueTest : public vantrel::testing::SandboxTest {};

// No services config is written here, so reporting stays off: ReportSwitch reads "0" and
// SendReport refuses at once.
TEST_F(ReportQueueTest, WithoutReportUrlReportsAreDropped) {
  ProductServices services;
  EXPECT_EQ(services.ReportSwitch(), "0");
  EXPECT_FALSE(services.SendReport("1", "{}"));
}

// A peer that accepts connections and never answers: the caller is never held up,
// the queue stays bounded and the stuck delivery ends by its time-out.
TEST_F(ReportQueueTest, ADeadEndpointNeverBlocksTheCaller) {
  // The address is zeroed, so port 0 is bound and the kernel picks a free loopback port;
  // getsockname then reads that port back for the report URL.
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // With a backlog of 16 the kernel completes connections that are never accepted, so the client
  // connects but never gets a byte back.
  ASSERT_EQ(::listen(listener, 16), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  UseServicesConfig("[services]\nreport_url=http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) +
                    "/report\n");
  {
    // queue_limit 2 bounds what waits. The connect and transfer time-outs, at most 2.5 s together,
    // let the stuck delivery end well inside the 30 s Flush below.
    ProductServices services({.queue_limit = 2, .connect_timeout_ms = 1000, .transfer_timeout_ms = 1500});
    EXPECT_EQ(services.ReportSwitch(), "1");
    int accepted = 0;
    // Sends past the queue limit return false instead of waiting, so ten calls finish at once with
    // only two or three accepted.
    for (int i = 0; i < 10; ++i) accepted += services.SendReport("1", "{}") ? 1 : 0;
    EXPECT_GE(accepted, 2);
    EXPECT_LE(accepted, 3);  // two queued, and perhaps one already taken by the sender
    // Flush returns true only if the queue drained before the deadline. Here that needs the hung
    // delivery to have hit its time-out.
    EXPECT_TRUE(services.Flush(std::chrono::seconds(30)));
  }
  ::close(listener);
}

}  // namespace
