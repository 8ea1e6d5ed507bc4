#include "serial/cComm.h"

#include <gtest/gtest.h>
