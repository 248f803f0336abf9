// The reference's first program: saves a configuration file and reads a value back from it.
//
//   first FOLDER      writes FOLDER/first.cfg
#include <qv_os.h>

#include <cstdio>

//! [first]
using namespace Quorvel;
int main(int argc, char **argv) {
    cQV_String path = argc > 1 ? argv[1] : ".";
    path += "/first.cfg";
    cQV_CfgFile doc, back;
    doc.SetParam(doc.SetSect("server", false, nullptr), "port", "8080", nullptr);
    cQV_Error error;
    if (!doc.WriteFile(error, path) || !back.ReadFile(error, path)) {
        std::printf("%s\n", (const char *)error.ToString()); // the failure's text form
        return 1;
    }
    std::printf("port = %s\n", (const char *)back.FindParam(nullptr, "port")->GetValue());
    return 0;
}
//! [first]
