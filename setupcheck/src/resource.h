// Resource identifiers of PELM26.dll.
#pragma once

#define IDS_OLD_PRODUCT_FOUND     10002  // an old runtime and one of the old products
#define IDS_OLD_ENVIRONMENT_FOUND 10003  // an old runtime, none of the old products
#define IDS_RELATED_PRODUCT_FOUND 10005  // %1 installed name, %2 the package's product name
#define IDS_PACKAGE_UNREADABLE    10006
