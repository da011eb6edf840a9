/*
 * Compiles the model header and checks at compile time that truth values, dates, integers and
 * trustee inheritance keep the layout modules rely on.
 */
#include "model/OrvelaIntf.h"

#include <type_traits>

// The value types every module must agree on.
static_assert(sizeof(WordBool) == 2 && WordTrue == -1 && WordFalse == 0);
static_assert(sizeof(ByteBool) == 1);
static_assert(std::is_same_v<TDateTime, double>);
static_assert(sizeof(int) == 4);
static_assert(!(IID_IOrvelaFloatList == IID_IOrvelaIntList), "the float list needs an identifier of its own");
static_assert(std::is_base_of_v<IOrvelaTrustee, IOrvelaUser> && std::is_base_of_v<IOrvelaTrustee, IOrvelaUserGroup>);
