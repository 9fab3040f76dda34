// The allotment list of one stream, in the order of its eligibility file.
#include "selection/allotment_list.h"

#include "selection/stream_files.h"
#include "shell/console.h"

namespace admission {

void show_allotment_list() {
  write_text("\n Enter 1 for Sc, 2 for Com, 3 for Arts  :  ");
  std::optional<std::int32_t> choice = read_number();
  if (!choice) return;
  std::optional<StreamFiles> files = stream_files(*choice);
  if (!files) return;
  page_through(files->eligibility, "\n\t Continue (y/n)? ");
}

}  // namespace admission
