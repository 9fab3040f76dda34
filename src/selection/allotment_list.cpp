// The allotment list of one stream, in the order of its eligibility file.
#include "selection/allotment_list.h"

#include "records/records.h"
#include "selection/paging.h"
#include "shell/console.h"

namespace admission {

void show_allotment_list() {
  write_text("\n Enter 1 for Sc, 2 for Com, 3 for Arts  :  ");
  std::optional<std::int32_t> choice = read_number();
  if (!choice) return;
  const Stream* stream = stream_of(*choice);
  if (stream == nullptr) return;
  page_through(stream->eligibility_file, "\n\t Continue (y/n)? ");
}

}  // namespace admission
