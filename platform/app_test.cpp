#include "platform/app.h"

#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/file_system.h"

namespace {

// The test program has no application object of its own, so each test makes the ones it needs.
TEST(AfxWinInitTest, NeedsExactlyOneApplicationObjectAndAModule) {
  EXPECT_FALSE(AfxWinInit(GetAppModuleHandle(), nullptr, L"x", 0));
  {
    CWinApp app;
    EXPECT_EQ(CWinApp::Current(), &app);
    EXPECT_EQ(app.AppName(), nullptr);
    EXPECT_FALSE(AfxWinInit(nullptr, nullptr, L"x", 0));
    EXPECT_TRUE(AfxWinInit(GetAppModuleHandle(), nullptr, L"patch.exe", 0));
    EXPECT_STREQ(app.CommandLine(), L"patch.exe");
    CWinApp second;
    EXPECT_FALSE(AfxWinInit(GetAppModuleHandle(), nullptr, L"x", 0));
  }
  EXPECT_EQ(CWinApp::Current(), nullptr);
}

TEST(ModulePathTest, NamesThisProgram) {
  std::wstring path = GetAppModulePath();
  ASSERT_FALSE(path.empty());
  EXPECT_LT(path.size(), CFile::kMaxPath);
  CFile self;
  EXPECT_TRUE(self.Open(path.c_str(), CFile::kModeRead | CFile::kShareDenyNone));
  EXPECT_NE(std::wstring(GetAppCommandLine()).find(L"linkpatch_unit_tests"), std::wstring::npos);
}

TEST(CurrentFolderTest, IsAFolderByItsFullPath) {
  std::wstring folder = GetAppCurrentFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(RealFileSystem().GetInfo(folder).kind, FileKind::kFolder);
  // Full: the same folder from anywhere, not "." or a path relative to something.
  EXPECT_TRUE(folder[0] == L'/' || (folder.size() > 2 && folder[1] == L':')) << folder.size();
}

}  // namespace
