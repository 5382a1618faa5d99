// What the root hands to the inspect workspace, shown as the item, its finish editor and its price
// until the 3D workspace takes this place.
import { useText } from "../../shared";
import { isPaintItem, type CatalogItem } from "../catalog/items";
import { PriceDetails } from "../catalog/PriceDetails";
import { WearEditor } from "../catalog/WearEditor";
import type { Finish } from "../catalog/wear";

export function WorkspaceSummary({ item, finish, setFinish }: { item: CatalogItem; finish: Finish; setFinish: (finish: Finish) => void }) {
  const text = useText();
  const paint = isPaintItem(item);
  return (
    <section className="workspace-summary" aria-label={text("Осмотр", "Inspect")} data-item-id={item.id}>
      <h1>{item.name}</h1>
      {item.subtitle ? <p className="item-page-subtitle">{item.subtitle}</p> : null}
      {paint ? (
        <>
          <PriceDetails item={item} wear={finish.float} />
          <WearEditor finish={finish} onChange={setFinish} kitMin={item.minFloat ?? 0} kitMax={item.maxFloat ?? 1} adjustable={item.paintindex !== 0} />
        </>
      ) : null}
    </section>
  );
}
