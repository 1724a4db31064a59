#include "fixture.h"

#include "qxevtsim.h"
#include "qxpaths.h"

#include <cstring>
#include <syslog.h>

namespace evttest {

const char ENTERPRISE[] = ".1.3.6.1.4.1.47319.2.23.9";

std::string overlongIdentifier()
{
    std::string id = "1.3.6.1.4.1.47319.2.23.9";
    // Whole parts of six characters are added to the initial 24 until 200 is reached: 30 rounds,
    // 204 characters.
    while (id.size() < 200)
        id += ".12345";
    return id;
}

void installEventSpec(const qxtest::FixtureRoot& root)
{
    std::string contents = qxtest::readFile(QX_EVTSPEC_SOURCE);
    ASSERT_NE(contents.find("[SensorType 0x01]"), std::string::npos) << QX_EVTSPEC_SOURCE;
    if (!contents.empty() && contents.back() != '\n')
        contents += '\n';
    contents += "\n[SensorType 0xF0]\n"
                "[EvtTrigger 0x6F]\n"
                "[Offset 0x00]\n"
                "String=Sensor %1 has no trap\n"
                "Varbind1=sn\n"
                "\n[Offset 0x01]\n"
                "String=Empty trap identifier\n"
                "TrapID=\n"
                "\n[Offset 0x02]\n"
                "String=Trap identifier without a dot\n"
                "TrapID=1001\n"
                "\n[Offset 0x03]\n"
                "String=Trap identifier ending in a dot\n"
                "TrapID=1.3.6.1.4.1.47319.2.23.9.\n"
                "\n[Offset 0x04]\n"
                "String=Switched off by a word\n"
                "TrapID=1.3.6.1.4.1.47319.2.23.9.2004\n"
                "SnmpTrap=off\n"
                "\n[Offset 0x05]\n"
                "String=Sensor %1 switched on by a number\n"
                "TrapID=1.3.6.1.4.1.47319.2.23.9.2005\n"
                "SnmpTrap=2\n"
                "Varbind1=sn\n"
                "\n[Offset 0x06]\n"
                "String=Huge specific number\n"
                "TrapID=1.3.6.1.4.1.47319.2.23.9.99999999999\n"
                "\n[Offset 0x07]\n"
                "String=\n"
                "TrapID=1.3.6.1.4.1.47319.2.23.9.2007\n"
                "\n[Offset 0x08]\n"
                "String=Overlong enterprise\n"
                "TrapID=" +
                overlongIdentifier() + ".2008\n";
    root.write(kEventSpecFile, contents);
}

Sel record(unsigned char sensorType, unsigned char sensorNumber, unsigned char trigger, unsigned char data1,
           unsigned char data2, unsigned char data3, unsigned char version)
{
    return qxevtsim::record(sensorType, sensorNumber, trigger, data1, data2, data3, version);
}

int write(const Sel& sel, const char* text)
{
    return QXEL_WriteEvent(&sel, text);
}

bool logged(int level, const std::string& text)
{
    return qxtest::LogCapture::has(level | LOG_DAEMON, text);
}

int warnings()
{
    int n = 0;
    for (const auto& l : qxtest::LogCapture::lines()) {
        // Captured levels include the facility, so it is masked off before comparing.
        if ((l.first & LOG_PRIMASK) == LOG_WARNING)
            ++n;
    }
    return n;
}

}   // namespace evttest
