#include <gtest/gtest.h>

#include "xml/XMLTestUtil.h"
