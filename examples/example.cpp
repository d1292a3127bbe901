// A small client of the library: starts it in a folder, writes a merge cloud
// through the main-database interface, reads it back and checks every file.
#include <ZELKDB/ZELKDBConsole.h>

#include <cstdio>
#include <filesystem>
#include <string>

// Takes the folder from the first argument, or zelkdb-demo under the current directory. Exits with
// 0 only when both integrity checks and the read of the merge cloud give 0.
int main(int argc, char** argv) {
  std::string folder = argc > 1 ? argv[1] : (std::filesystem::current_path() / "zelkdb-demo").string();
  // The database file names are appended to folder as plain text below, so it must end in a slash.
  if (folder.back() != '/') folder += '/';
  std::filesystem::create_directories(folder);
  if (!NS_ZELK_DB::startup(folder.c_str())) {
    std::fprintf(stderr, "could not start the library in %s\n", folder.c_str());
    return 1;
  }
  std::printf("started in %s\n", folder.c_str());

  IZelkDB* db = GetZelkdbObj();
  MergeCloudInfo group;
  group.update_time = 1700000000;
  group.group_cloud_name = "Family photos";
  group.group_cloud_id = "group-1";
  group.members.push_back(MergeCloudItem{true, "cloud-a"});
  group.members.push_back(MergeCloudItem{false, "cloud-b"});
  int code = db->setMergeCloud(group.group_cloud_id, group);
  std::printf("stored merge cloud %s: code %d\n", group.group_cloud_id.c_str(), code);

  MergeCloudInfo back;
  // code is reused: from here it holds the result of the read, the one the exit status looks at.
  code = db->getMergeCloud("group-1", back);
  std::printf("read merge cloud: code %d, name \"%s\", %zu members\n", code,
              back.group_cloud_name.c_str(), back.members.size());

  bool began = NS_ZELK_DB::beginTaskTransaction(L"demo-task");
  bool committed = NS_ZELK_DB::commitTaskTransaction(L"demo-task", true);
  std::printf("task database transaction: begin %d, commit %d\n", began, committed);

  unsigned int mainCheck = NS_ZELK_DB::getInstance()->checkDatabaseIntegrity((folder + "ZELKDB.db").c_str());
  // The file checked here carries the task's name: demo-task in the transaction above,
  // demo-task.db in the folder.
  unsigned int taskCheck = NS_ZELK_DB::getInstance()->checkDatabaseIntegrity((folder + "demo-task.db").c_str());
  std::printf("integrity: main %u, task %u (0 = ok)\n", mainCheck, taskCheck);
  NS_ZELK_DB::stop();
  return mainCheck == 0 && taskCheck == 0 && code == 0 ? 0 : 1;
}
