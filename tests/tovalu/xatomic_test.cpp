#include "tovalu/xatomic.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A temporary directory of the test's own, removed with what is in it.
class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/xatomic_test.XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override {
    for (const std::string& name : entries()) ::unlink((dir_ + "/" + name).c_str());
    ::rmdir(dir_.c_str());
  }

  std::string file(const char* name) const { return dir_ + "/" + name; }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir_.c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      ::closedir(d);
    }
    return names;
  }

  static void write_text(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path, std::ios::binary) << text;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }
  static std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static mode_t mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }

  std::string dir_;
};

TEST_F(AtomicFileTest, CommitReplacesAndKeepsMode) {
  struct Case {
    const char* name;
    const char* templ;
    int suffix_len;
    mode_t mode;
  };
  constexpr Case kCases[] = {
      {"default template", nullptr, 0, 0640},
      {"own template", ".work.XXXXXX", 0, 0600},
      {"template with suffix", "tmp_XXXXXX.cfg", 4, 0604},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string target = file("ups.cfg");
    write_text(target, "old contents\n", c.mode);
    tovalu::AtomicFile f;
    ASSERT_TRUE(f.create_beside(target.c_str(), c.templ, c.suffix_len));
    EXPECT_EQ(f.path().rfind(dir_ + "/", 0), 0u) << f.path();
    if (c.suffix_len) {
      EXPECT_EQ(f.path().substr(f.path().size() - 4), ".cfg");
    }
    ASSERT_NE(f.stream(), nullptr);
    std::fputs("new contents\n", f.stream());
    EXPECT_EQ(read_text(target), "old contents\n");  // untouched until commit
    ASSERT_TRUE(f.commit());
    EXPECT_EQ(read_text(target), "new contents\n");
    EXPECT_EQ(mode_of(target), c.mode);
    EXPECT_EQ(entries(), std::vector<std::string>{"ups.cfg"});
  }
}

TEST_F(AtomicFileTest, NewFileGetsModeLessUmask) {
  const mode_t old = ::umask(027);
  EXPECT_EQ(tovalu::current_umask(), 027u);
  const std::string target = file("new.cfg");
  tovalu::AtomicFile f;
  ASSERT_TRUE(f.create_beside(target.c_str()));
  ASSERT_TRUE(f.commit());
  ::umask(old);
  EXPECT_EQ(mode_of(target), 0640u);
  EXPECT_EQ(read_text(target), "");
}

// Written by another writer after close(), which replaces the file by name.
TEST_F(AtomicFileTest, CommitAfterCloseTakesFileByName) {
  const std::string target = file("ups.cfg");
  write_text(target, "old\n", 0644);
  tovalu::AtomicFile f;
  ASSERT_TRUE(f.create_beside(target.c_str(), "w_XXXXXX"));
  ASSERT_TRUE(f.close());
  const std::string other = file("other");
  write_text(other, "by name\n", 0600);
  ASSERT_EQ(::rename(other.c_str(), f.path().c_str()), 0);
  ASSERT_TRUE(f.commit());
  EXPECT_EQ(read_text(target), "by name\n");
  EXPECT_EQ(mode_of(target), 0644u);
}

TEST_F(AtomicFileTest, FollowLinkKeepsTheLink) {
  const std::string real = file("real.cfg");
  const std::string link = file("link.cfg");
  write_text(real, "old\n", 0640);
  ASSERT_EQ(::symlink("real.cfg", link.c_str()), 0);
  {
    tovalu::AtomicFile f;
    ASSERT_TRUE(f.create_beside(link.c_str(), nullptr, 0, tovalu::AtomicFile::kFollowLink));
    std::fputs("via link\n", f.stream());
    ASSERT_TRUE(f.commit());
  }
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_text(real), "via link\n");
  EXPECT_EQ(mode_of(real), 0640u);
  {
    // Without the flag the link itself is replaced by the file.
    tovalu::AtomicFile f;
    ASSERT_TRUE(f.create_beside(link.c_str()));
    std::fputs("plain\n", f.stream());
    ASSERT_TRUE(f.commit());
  }
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(mode_of(link), 0640u);
  EXPECT_EQ(read_text(real), "via link\n");
}

TEST_F(AtomicFileTest, DiscardRemovesTemporary) {
  const std::string target = file("ups.cfg");
  write_text(target, "old\n", 0644);
  {
    tovalu::AtomicFile f;
    ASSERT_TRUE(f.create_beside(target.c_str()));
    std::fputs("dropped\n", f.stream());
    ASSERT_EQ(entries().size(), 2u);
    f.discard();
    EXPECT_EQ(entries().size(), 1u);
    EXPECT_FALSE(f.commit());
    ASSERT_TRUE(f.create_beside(target.c_str()));
    std::fputs("dropped by the destructor\n", f.stream());
  }
  EXPECT_EQ(read_text(target), "old\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"ups.cfg"});
}

TEST_F(AtomicFileTest, CreateFailsInMissingDirectory) {
  tovalu::AtomicFile f;
  EXPECT_FALSE(f.create_beside(file("no/such/dir.cfg").c_str()));
  EXPECT_TRUE(f.path().empty());
  EXPECT_FALSE(f.commit());
}

// A full disk, made with a file size limit in a child: the write or the
// commit fails, the target keeps its contents and no temporary is left.
TEST_F(AtomicFileTest, FailureUnderFileSizeLimitLeavesTarget) {
  const std::string target = file("ups.cfg");
  write_text(target, "old contents\n", 0644);
  pid_t pid = ::fork();
  switch (pid) {
    case -1:
      FAIL() << "fork";
    case 0: {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit lim{};
      lim.rlim_cur = lim.rlim_max = 1024;
      if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(2);
      tovalu::AtomicFile f;
      if (!f.create_beside(target.c_str())) ::_exit(3);
      std::string big(64 * 1024, 'x');
      std::fwrite(big.data(), 1, big.size(), f.stream());
      ::_exit(f.commit() ? 1 : 0);
    }
    default: {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
  }
  EXPECT_EQ(read_text(target), "old contents\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"ups.cfg"});
}

}  // namespace
