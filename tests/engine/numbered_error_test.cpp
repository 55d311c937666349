/*
 * Checks that errorNumberFromErrno maps system error codes onto the program's own numbers, and
 * that an error built by errorFromErrno keeps that number and begins its description with the
 * path, then ": ".
 */
#include "engine/numbered_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

namespace {

TEST(NumberedErrorTest, SystemErrorsMapOntoTheProgramsNumbers) {
  struct Case {
    int err;
    bool onFolder;
    int number;
  };
  // ENOENT is listed both ways: it gives 76 on a folder but 53 on a file.
  const Case cases[] = {
      {ENOENT, true, 76}, {ENOTDIR, true, 76}, {ENOENT, false, 53},  {EACCES, false, 75}, {EPERM, true, 75},
      {EROFS, true, 75},  {EBUSY, false, 75},  {ETXTBSY, false, 75}, {ENOSPC, false, 61}, {EDQUOT, true, 61},
      {EIO, true, 68},    {ENXIO, false, 68},  {ENODEV, true, 68},   {ESTALE, true, 68},
  };
  for (const Case& c : cases) EXPECT_EQ(errorNumberFromErrno(c.err, c.onFolder), c.number) << c.err;
  const NumberedError error = errorFromErrno(ENOSPC, QStringLiteral("/games/Maps/x.unr"), false);
  EXPECT_EQ(error.number(), 61);
  EXPECT_TRUE(error.description().startsWith(QStringLiteral("/games/Maps/x.unr: ")));
}

}  // namespace
