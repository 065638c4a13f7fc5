#include "helper/HelperConstants.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace varnelle {
namespace {

std::string packagingFile(const std::string& name)
{
    std::stringstream contents;
    contents << std::ifstream(std::string(VARNELLE_PACKAGING_DIR) + "/helper/" + name).rdbuf();
    return contents.str();
}

bool holds(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

// The system files name the same bus name, actions and programs as the code does.
TEST(PackagingFiles, AgreeWithTheProtocol)
{
    const std::string busName(HelperConstants::busName);
    const std::string activation = packagingFile("com.brinmoor.varnelle.helper.service");
    EXPECT_TRUE(holds(activation, "Name=" + busName + "\n"));
    // Started only through systemd, and systemd knows the alias only while the unit is
    // enabled: without it the bus could start the helper the person never installed.
    EXPECT_TRUE(holds(activation, "Exec=/bin/false\n"));
    EXPECT_TRUE(
        holds(activation, "SystemdService=" + std::string(HelperConstants::unitAlias) + "\n"));

    const std::string unit = packagingFile("varnelle-helper.service");
    EXPECT_TRUE(holds(unit, "\nAlias=" + std::string(HelperConstants::unitAlias) + "\n"));
    const std::string setup = packagingFile("varnelle-helper-setup");
    EXPECT_TRUE(holds(setup, "unit=" + std::string(HelperConstants::unitName) + "\n"));
    EXPECT_FALSE(holds(setup, "/usr/local"));
    EXPECT_TRUE(holds(unit, "BusName=" + busName + "\n"));
    EXPECT_TRUE(holds(unit, "ExecStart=/usr/libexec/varnelle/varnelle-helper\n"));
    for (const char* hardening :
         {"ProtectSystem=strict\n", "NoNewPrivileges=yes\n", "PrivateTmp=yes\n",
          "ReadWritePaths=/var/cache /var/log -/var/crash\n"})
        EXPECT_TRUE(holds(unit, hardening)) << hardening;
    EXPECT_FALSE(holds(unit, "ProtectKernelTunables=yes")) << "drop_caches must stay writable";
    // drop_caches needs uid 0, not CAP_SYS_ADMIN; the daemon keeps no capability it never uses.
    EXPECT_TRUE(holds(unit, "\nCapabilityBoundingSet="));
    EXPECT_FALSE(holds(unit, "CAP_SYS_ADMIN"));

    const std::string policy = packagingFile("com.brinmoor.varnelle.helper.conf");
    EXPECT_TRUE(holds(policy, "<allow own=\"" + busName + "\"/>"));
    EXPECT_TRUE(holds(policy, "send_interface=\"" + std::string(HelperConstants::interfaceName)));

    const std::string actions = packagingFile("com.brinmoor.varnelle.helper.policy");
    EXPECT_TRUE(
        holds(actions, "<action id=\"" + std::string(HelperConstants::purgeAction) + "\">"));
    EXPECT_TRUE(holds(actions, "<action id=\"" +
                                   std::string(HelperConstants::removeSystemJunkAction) + "\">"));
    EXPECT_TRUE(holds(actions, "/usr/libexec/varnelle/varnelle-helper-setup</annotate>"));
}

} // namespace
} // namespace varnelle
