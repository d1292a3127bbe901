// Starts the installed library in a folder given on the command line, opens
// a task database through a wide-uid export, reaches the main-database object
// through its factory and checks the main database's integrity.
#include <ZELKDB/ZELKDBConsole.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: consumer FOLDER\n");
    return 2;
  }
  std::string folder = std::string(argv[1]) + "/";
  if (!NS_ZELK_DB::startup(folder.c_str())) {
    std::fprintf(stderr, "startup failed\n");
    return 1;
  }
  if (!NS_ZELK_DB::beginTaskTransaction(L"consumer") ||
      !NS_ZELK_DB::commitTaskTransaction(L"consumer", true)) {
    std::fprintf(stderr, "task transaction failed\n");
    return 1;
  }
  if (GetZelkdbObj() == nullptr || GetZelkdbMgrObj() == nullptr) {
    std::fprintf(stderr, "factory answered null\n");
    return 1;
  }
  unsigned int code = NS_ZELK_DB::getInstance()->checkDatabaseIntegrity((folder + "ZELKDB.db").c_str());
  NS_ZELK_DB::stop();
  std::printf("integrity code %u\n", code);
  return code == 0 ? 0 : 1;
}
